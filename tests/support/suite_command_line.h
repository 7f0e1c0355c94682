// The command line of a black-box suite, after GoogleTest has taken its own flags:
// [OPTION]... -- COMMAND..., COMMAND being the program under test.
#ifndef TEST_SUPPORT_SUITE_COMMAND_LINE_H
#define TEST_SUPPORT_SUITE_COMMAND_LINE_H

#include <string>
#include <vector>

struct SuiteCommandLine {
  std::vector<std::string> options;  // as given, each one of those the suite knows
  std::vector<std::string> command;
};

// Splits argv at "--". Each of known is a flag ("--windows") or, ending in '=', an option
// with a value ("--fail-call="). An unknown option or a missing command ends the run with
// status 2 and the usage line.
SuiteCommandLine parse_suite_command_line(int argc, char** argv,
                                          const std::vector<std::string>& known,
                                          const std::string& usage);

// Whether the flag name was given.
bool has_option(const SuiteCommandLine& line, const std::string& name);

// The value of the option that starts with name in options, or "" when there is none.
std::string option_value(const SuiteCommandLine& line, const std::string& name);

// How a suite runs its program with socket calls made to fail or recorded: the environment
// to add, and the program to run in place of the command's last word ("" for the command's
// own). From --fail-call=LIBRARY, a library to preload, or --fail-call-exe=EXE, a copy of a
// Windows program beside the stand-in WSOCK32.DLL, which Wine is then told to load; both
// empty when neither is given.
struct Injector {
  std::vector<std::string> env;
  std::string program;
};
Injector injector_of(const SuiteCommandLine& line);

#endif
