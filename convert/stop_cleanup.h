// A stop (Ctrl+C, SIGTERM, SIGHUP) that ends the run while the output's new file is being
// written removes that file on its way out, so that none is left beside the output. Windows
// ends a program at Ctrl+C before it could, so there the file may be left, never a half
// output.
#ifndef CONVERT_STOP_CLEANUP_H
#define CONVERT_STOP_CLEANUP_H

#include <string>

namespace convert {

// Holds the stops back until remove_at_stop, so that none comes between the new file's
// making and the knowing of its name.
void hold_stops();

// Lets the stops in again, each then removing the file at path first (none if path is
// empty).
void remove_at_stop(const std::string& path);

}  // namespace convert

#endif
