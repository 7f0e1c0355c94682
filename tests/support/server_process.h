// A run of a server under test that starts only once port 1433 is free.
#ifndef TEST_SUPPORT_SERVER_PROCESS_H
#define TEST_SUPPORT_SERVER_PROCESS_H

#include <string>
#include <vector>

#include "child_process.h"

// A listener can outlive its process for a moment (LeakSanitizer's helper at exit, wineserver
// for the Windows build), and would take the new run's first connection and drop it.
class ServerProcess : public ChildProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& command,
                         const std::vector<std::string>& extra_env = {}, Streams streams = {})
      : ChildProcess(once_port_is_free(command), extra_env, streams) {}

 private:
  static const std::vector<std::string>& once_port_is_free(const std::vector<std::string>& command);
};

#endif
