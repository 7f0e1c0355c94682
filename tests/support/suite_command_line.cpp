#include "suite_command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

bool is_known(const std::string& arg, const std::vector<std::string>& known) {
  return std::any_of(known.begin(), known.end(), [&](const std::string& option) {
    return option.back() == '=' ? arg.rfind(option, 0) == 0 : arg == option;
  });
}

[[noreturn]] void usage_error(const char* program, const std::string& usage,
                              const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nusage: %s %s\n", program, problem.c_str(), program, usage.c_str());
  std::exit(2);
}

}  // namespace

SuiteCommandLine parse_suite_command_line(int argc, char** argv,
                                          const std::vector<std::string>& known,
                                          const std::string& usage) {
  SuiteCommandLine line;
  int i = 1;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    if (!is_known(argv[i], known))
      usage_error(argv[0], usage, std::string("unknown option ") + argv[i]);
    line.options.emplace_back(argv[i]);
  }
  for (++i; i < argc; ++i) line.command.emplace_back(argv[i]);
  if (line.command.empty()) usage_error(argv[0], usage, "no command after --");
  return line;
}

bool has_option(const SuiteCommandLine& line, const std::string& name) {
  return std::find(line.options.begin(), line.options.end(), name) != line.options.end();
}

std::string option_value(const SuiteCommandLine& line, const std::string& name) {
  for (const std::string& option : line.options) {
    if (option.rfind(name, 0) == 0) return option.substr(name.size());
  }
  return "";
}

Injector injector_of(const SuiteCommandLine& line) {
  Injector injector;
  if (const std::string library = option_value(line, "--fail-call="); !library.empty()) {
    injector.env = {"LD_PRELOAD=" + library};
  }
  injector.program = option_value(line, "--fail-call-exe=");
  if (!injector.program.empty()) {
    const char* overrides = std::getenv("WINEDLLOVERRIDES");
    injector.env = {std::string("WINEDLLOVERRIDES=") + (overrides != nullptr ? overrides : "") +
                    ";wsock32=n,b"};
  }
  return injector;
}
