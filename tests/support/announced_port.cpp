#include "announced_port.h"

#include <regex>

#include "eventually.h"

std::vector<std::string> on_a_port_of_its_own(std::vector<std::string> command,
                                              const std::vector<std::string>& args) {
  command.insert(command.end(), {"--bind", "127.0.0.1", "--port", "0"});
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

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
