// Many Windows players started at once, as joint_grade's battery starts them, under Wine:
// every one must listen and serve. Each run's players start on a desktop of their own,
// through a helper of the Windows build, so that they meet the desktop while it is being
// made whatever else runs in the same Wine prefix. The helper's command follows "--".
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "client_io.h"
#include "eventually.h"
#include "expected_frame.h"
#include "port_1433.h"
#include "suite_command_line.h"
#include "test_limits.h"

namespace {

std::vector<std::string> helper_command;
std::string player_exe;

// As many as joint_grade starts by default on a machine of 16 processors.
constexpr int kPlayers = 16;

// The name Wine gives a file of this machine: the drive Z: is its root.
std::string windows_name(const std::string& path) {
  std::string name = "Z:" + path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// Every port the players announced so far, in the order of their lines.
std::vector<int> announced_ports(const std::string& out) {
  static const std::regex line("listening on [0-9.]+:([0-9]+)\r?\n");
  std::vector<int> ports;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    ports.push_back(std::stoi((*it)[1].str()));
  }
  return ports;
}

// How the desktop is made while the players start: held half made by the helper for a
// while (its window there, the parent of message-only windows not yet), which every player
// then meets; or by its own process as it comes, which meets the players as a loaded machine
// has it, some runs in some starts.
struct StartCase {
  const char* name;
  const char* hold;  // the helper's HOLD: milliseconds, or "-" for the desktop's own process
  int runs;
};

PRINT_ROW_AS_ITS_NAME(StartCase)

class ManyAtOnce : public ::testing::TestWithParam<StartCase> {};

TEST_P(ManyAtOnce, EveryPlayerListensAndServes) {
  const StartCase& c = GetParam();
  for (int run = 1; run <= c.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<std::string> command(helper_command);
    // Each ends once its one client has come and gone, and the helper with the last of them.
    command.insert(command.end(),
                   {std::to_string(kPlayers), c.hold, windows_name(player_exe), "--bind",
                    "127.0.0.1", "--port", "0", "--quiet", "--clients", "1"});
    ChildProcess helper(command);
    std::vector<int> ports;
    // Each player's start, Wine's included, and the hold, which counts less than that.
    eventually(kStartLimit, [&] {
      ports = announced_ports(helper.standard_output());
      return static_cast<int>(ports.size()) == kPlayers || !helper.running();
    });
    ASSERT_EQ(static_cast<int>(ports.size()), kPlayers) << "players that listened; the rest said:\n"
                                                        << helper.standard_error();
    for (const int port : ports) {
      SCOPED_TRACE("the player on port " + std::to_string(port));
      const Socket client = connect_once(0, port);
      ASSERT_TRUE(client.valid());
      // The first frame comes with the accept; the second only once the player has heard of
      // the byte that asks for it.
      EXPECT_EQ(read_bytes(client.fd(), kFrame.size(), kReadLimit), kFrame);
      ASSERT_TRUE(send_bytes(client.fd(), "r"));
      EXPECT_EQ(read_bytes(client.fd(), kFrame.size(), kReadLimit), kFrame);
    }
    const int status = helper.wait_for_exit(kEndLimit);
    ASSERT_NE(status, -1) << "some player did not hear its client leave";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << helper.standard_error();
  }
}

INSTANTIATE_TEST_SUITE_P(Player, ManyAtOnce,
                         ::testing::Values(StartCase{"OnADesktopHeldHalfMade", "3000", 1},
                                           StartCase{"OnADesktopMadeAsItComes", "-", 3}),
                         CaseName());

}  // namespace

// Options, before "--": --player=EXE, the Windows player. The command runs the helper that
// starts the players on a desktop of their own (tests/windows/start_on_new_desktop.c).
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line =
      parse_suite_command_line(argc, argv, {"--player="}, "--player=EXE -- HELPER_COMMAND...");
  player_exe = option_value(line, "--player=");
  helper_command = line.command;
  if (player_exe.empty()) {
    std::fprintf(stderr, "usage: --player=EXE -- HELPER_COMMAND...\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
