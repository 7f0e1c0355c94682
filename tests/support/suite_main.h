// The main of the suites whose command line is only [--windows] -- COMMAND...
#ifndef TEST_SUPPORT_SUITE_MAIN_H
#define TEST_SUPPORT_SUITE_MAIN_H

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "suite_command_line.h"

// Takes GoogleTest's flags, then the program under test into command and --windows into
// windows; ignores SIGPIPE, so that a peer's close fails a send instead of ending the suite;
// and runs the cases. command_name names the command in the usage line.
inline int run_suite(int argc, char** argv, const std::string& command_name,
                     std::vector<std::string>& command, bool& windows) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line =
      parse_suite_command_line(argc, argv, {"--windows"}, "[--windows] -- " + command_name + "...");
  command = line.command;
  windows = has_option(line, "--windows");
  // Ignored: the previous handler, which the suite never puts back.
  (void)std::signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}

#endif
