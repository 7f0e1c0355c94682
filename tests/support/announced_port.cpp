#include "announced_port.h"

#include <regex>

#include "eventually.h"

int await_announced_port(ChildProcess& program, std::chrono::milliseconds limit,
                         std::string* address) {
  static const std::regex line("^listening on ([0-9.]+):([0-9]+)\r?\n");
  int port = -1;
  eventually(limit, [&] {
    std::smatch match;
    const std::string out = program.standard_output();
    if (std::regex_search(out, match, line)) {
      port = std::stoi(match[2].str());
      if (address != nullptr) *address = match[1].str();
      return true;
    }
    return !program.running();
  });
  return port;
}
