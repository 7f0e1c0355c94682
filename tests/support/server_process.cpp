#include "server_process.h"

#include "port_1433.h"
#include "test_limits.h"

// A port still held after the limit is left for the run to report, as its bind failure.
const std::vector<std::string>& ServerProcess::once_port_is_free(
    const std::vector<std::string>& command) {
  (void)await_free_port(kPortLimit);
  return command;
}
