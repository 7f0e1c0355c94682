// On Windows: nothing to do, as Ctrl+C ends the program before a handler could remove the
// new file.
#include "stop_cleanup.h"

namespace convert {

void hold_stops() {}

void remove_at_stop(const std::string& /*path*/) {}

}  // namespace convert
