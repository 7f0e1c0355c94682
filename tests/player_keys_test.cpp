// joint_player at a real terminal: a tmux pane of its own runs the player, the test types
// keys into it and reads its screen, and clients on the wire see what the keys do. Pause
// stops pushed frames, a step sends exactly one to each connection, + and - change the rate
// shown, s shows each connection, q ends with the summary, and the terminal's mode comes
// back however the run ends. Under Wine the keys come through the console Wine makes of the
// pane's terminal. The player command follows "--".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "client_io.h"
#include "eventually.h"
#include "expected_frame.h"
#include "file_bytes.h"
#include "port_1433.h"
#include "recording_bytes.h"
#include "suite_main.h"
#include "temp_file.h"
#include "test_limits.h"

namespace {

std::vector<std::string> player_command;
bool windows = false;

// text in single quotes for sh, quotes within it closed and opened again.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A tmux server of the test's own, with one pane that runs the player with args at a
// terminal 200 columns wide, its mode written to a file before and after the run, and the
// run's status shown after it; the server is killed when the test ends.
class PlayerAtATerminal {
 public:
  explicit PlayerAtATerminal(const std::vector<std::string>& args) {
    char dir[] = "/tmp/joint_keys_XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    std::vector<std::string> command(player_command);
    command.insert(command.end(), {"--bind", "127.0.0.1", "--port", "0"});
    command.insert(command.end(), args.begin(), args.end());
    std::string run;
    for (const std::string& word : command) run += shell_quoted(word) + " ";
    // Ctrl+C reaches the shell too: its trap keeps it for the lines after the run, and is
    // not handed on to the player, which takes the signal as its own.
    const std::string script = "trap : INT; stty -g > " + dir_ + "/before; " + run +
                               "; echo \"status $?\"; " + "stty -g > " + dir_ +
                               "/after; exec sleep 600";
    started_ = tmux({"new-session", "-d", "-x", "200", "-y", "50", "sh", "-c", script}, nullptr);
  }
  ~PlayerAtATerminal() {
    if (started_) (void)tmux({"kill-server"}, nullptr);  // ignored: it may have gone already
    if (!dir_.empty()) {
      for (const char* name : {"/before", "/after", "/socket"}) (void)unlink((dir_ + name).c_str());
      (void)rmdir(dir_.c_str());
    }
  }
  PlayerAtATerminal(const PlayerAtATerminal&) = delete;
  PlayerAtATerminal& operator=(const PlayerAtATerminal&) = delete;

  [[nodiscard]] bool started() const { return started_; }
  // What the pane shows, lines that the terminal wrapped joined again.
  std::string screen() {
    std::string text;
    (void)tmux({"capture-pane", "-p", "-J", "-S", "-200"}, &text);
    return text;
  }
  // Whether the screen comes to match pattern within limit; match gets what it matched.
  bool shows(const std::string& pattern, std::smatch* match = nullptr,
             std::chrono::milliseconds limit = kReadLimit) {
    const std::regex wanted(pattern);
    return eventually(limit, [&] {
      last_screen_ = screen();
      std::smatch found;
      if (!std::regex_search(last_screen_, found, wanted)) return false;
      if (match != nullptr) *match = found;
      return true;
    });
  }
  [[nodiscard]] const std::string& last_screen() const { return last_screen_; }
  // The port the player announced, -1 if it did not: read once the progress line is there
  // below it, as a console under Wine may show the line in pieces.
  int port() {
    std::smatch match;
    if (!shows(R"(listening on 127\.0\.0\.1:([0-9]+)\s*\n[^]*waiting for clients)", &match,
               kStartLimit))
      return -1;
    return std::stoi(match[1].str());
  }
  // Types keys as they are, one after another.
  bool type(const std::string& keys) { return tmux({"send-keys", "-l", "--", keys}, nullptr); }
  // Presses a key by its tmux name, such as C-c.
  bool press(const std::string& key) { return tmux({"send-keys", key}, nullptr); }
  // Sends signal to the program that the pane's shell runs, the player (or Wine's loader).
  bool signal_player(int signal) {
    std::string pane_pid;
    if (!tmux({"display-message", "-p", "#{pane_pid}"}, &pane_pid)) return false;
    const std::string shell = pane_pid.substr(0, pane_pid.find('\n'));
    const std::string children = file_bytes("/proc/" + shell + "/task/" + shell + "/children");
    const long pid = std::strtol(children.c_str(), nullptr, 10);
    return pid > 0 && kill(static_cast<pid_t>(pid), signal) == 0;
  }
  // The terminal's modes before the run and after it, as stty -g gives them.
  [[nodiscard]] std::string mode_before() const { return file_bytes(dir_ + "/before"); }
  [[nodiscard]] std::string mode_after() const { return file_bytes(dir_ + "/after"); }

 private:
  // Runs tmux on this test's server with args; its output goes to out if given.
  bool tmux(const std::vector<std::string>& args, std::string* out) const {
    std::vector<std::string> command{"tmux", "-S", dir_ + "/socket"};
    command.insert(command.end(), args.begin(), args.end());
    ChildProcess run(command);
    const int status = run.wait_for_exit(kReadLimit);
    if (out != nullptr) *out = run.standard_output();
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string dir_;
  bool started_ = false;
  std::string last_screen_;
};

bool tmux_installed() {
  ChildProcess version({"tmux", "-V"});
  const int status = version.wait_for_exit(kReadLimit);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#define SKIP_WITHOUT_TMUX()                                       \
  if (!tmux_installed())                                          \
  GTEST_SKIP() << "tmux is not installed (tools/install_deps.sh " \
                  "installs it)"

// Reads what comes within window and whether it is whole fixed frames; their count.
std::size_t frames_within(int fd, std::chrono::milliseconds window, bool& whole) {
  const std::string bytes = read_bytes(fd, 1 << 20, window);
  whole = bytes.size() % 336 == 0;
  for (std::size_t at = 0; whole && at < bytes.size(); at += 336) {
    whole = bytes.compare(at, 336, kFrame) == 0;
  }
  return bytes.size() / 336;
}

const std::string kThreeFrames = kFrame + kFrame + kFrame;

TEST(Keys, PauseStopsPushedFramesAStepSendsOneAndQEndsWithTheSummary) {
  SKIP_WITHOUT_TMUX();
  PlayerAtATerminal player({"--push", "50"});
  ASSERT_TRUE(player.started());
  const int port = player.port();
  ASSERT_GT(port, 0) << player.last_screen();
  EXPECT_TRUE(player.shows("waiting for clients, 0 frames sent, 50 Hz")) << player.last_screen();
  std::vector<Socket> clients;
  clients.reserve(2);
  for (int i = 0; i < 2; ++i) clients.push_back(connect_once(0, port));
  for (const Socket& c : clients) {
    ASSERT_TRUE(c.valid()) << "port " << port << ", " << errno << ":\n" << player.last_screen();
    EXPECT_EQ(read_bytes(c.fd(), kThreeFrames.size(), kReadLimit), kThreeFrames);
  }
  EXPECT_TRUE(player.shows("2 clients, [0-9]+ frames sent, frame [0-9]+, 50 Hz"))
      << player.last_screen();

  ASSERT_TRUE(player.type(" "));
  ASSERT_TRUE(player.shows("50 Hz, paused")) << player.last_screen();
  bool whole = false;
  // What was on its way as the key came may still arrive; then nothing more does.
  for (const Socket& c : clients) (void)frames_within(c.fd(), kQuiet, whole);
  for (const Socket& c : clients) {
    EXPECT_EQ(frames_within(c.fd(), milliseconds(1000), whole), 0U) << "50 frames a second, paused";
  }

  ASSERT_TRUE(player.type("."));
  for (const Socket& c : clients) {
    EXPECT_EQ(read_bytes(c.fd(), 336, kReadLimit), kFrame) << "a step sends one frame";
    EXPECT_EQ(frames_within(c.fd(), milliseconds(1000), whole), 0U) << "and only one";
  }

  ASSERT_TRUE(player.type(" "));
  for (const Socket& c : clients) {
    EXPECT_EQ(read_bytes(c.fd(), kThreeFrames.size(), kReadLimit), kThreeFrames) << "resumed";
  }
  EXPECT_TRUE(player.shows("frame [0-9]+, 50 Hz(?!, paused)")) << player.last_screen();

  ASSERT_TRUE(player.type("q"));
  EXPECT_TRUE(player.shows("2 clients served, [0-9]+ frames sent\\s*\\n+status 0"))
      << player.last_screen();
  for (Socket& c : clients) {
    (void)read_bytes(c.fd(), 1 << 20, kQuiet);
    EXPECT_TRUE(ends_within(c.fd(), kReadLimit)) << "the run ended the connection";
  }
  EXPECT_EQ(player.mode_after(), player.mode_before());
}

TEST(Keys, PlusAndMinusChangeThePushedRateByAQuarter) {
  SKIP_WITHOUT_TMUX();
  PlayerAtATerminal player({"--push", "40"});
  ASSERT_TRUE(player.started());
  ASSERT_GT(player.port(), 0) << player.last_screen();
  ASSERT_TRUE(player.type("+"));
  EXPECT_TRUE(player.shows("waiting for clients, 0 frames sent, 50 Hz")) << player.last_screen();
  ASSERT_TRUE(player.type("++"));
  EXPECT_TRUE(player.shows("78.13 Hz")) << player.last_screen();
  ASSERT_TRUE(player.type("----"));
  EXPECT_TRUE(player.shows("32 Hz")) << player.last_screen();
  ASSERT_TRUE(player.type("q"));
  EXPECT_TRUE(player.shows("0 clients served, 0 frames sent\\s*\\n+status 0"))
      << player.last_screen();
}

// A pace changes from the moment of its key: 30 presses of - then 30 of + within half a second
// leave a stream pushed at 100 Hz as it was, not waiting for the frame due at the slowest pace
// reached (0.12 Hz, 8 s away).
TEST(Keys, ThirtyMinusThenThirtyPlusLeaveAPushedStreamAtItsPace) {
  SKIP_WITHOUT_TMUX();
  PlayerAtATerminal player({"--push", "100"});
  ASSERT_TRUE(player.started());
  const int port = player.port();
  ASSERT_GT(port, 0) << player.last_screen();
  const Socket client = connect_once(0, port);
  ASSERT_TRUE(client.valid()) << "port " << port << ", " << errno;
  ASSERT_EQ(read_bytes(client.fd(), kThreeFrames.size(), kReadLimit), kThreeFrames);
  ASSERT_TRUE(player.type(std::string(30, '-')));
  // The frame already due goes while the screen is read; the next would be 8 s later.
  ASSERT_TRUE(player.shows("frame [0-9]+, 0\\.12 Hz")) << player.last_screen();
  ASSERT_TRUE(player.type(std::string(30, '+')));
  ASSERT_TRUE(player.shows("frame [0-9]+, 100 Hz")) << player.last_screen();
  bool whole = false;
  // 200 frames in 2 s at 100 Hz; a fifth of them is plenty.
  const std::size_t frames = frames_within(client.fd(), milliseconds(2000), whole);
  EXPECT_GE(frames, 40U) << "frames in the 2 s after the keys";
  EXPECT_TRUE(whole);
  ASSERT_TRUE(player.type("q"));
  EXPECT_TRUE(player.shows("1 client served, [0-9]+ frames sent\\s*\\n+status 0"))
      << player.last_screen();
}

// One pushed pace and the bounds of the option that gave it.
struct PaceCase {
  const char* name;
  std::vector<std::string> args;  // "FILE" stands for a recording of two frames
  const char* given;              // the progress line's pace at the start, and at either end
  const char* lowest;
  const char* highest;
  int steps_to_bound;  // presses of - from the start to the lowest
};

PRINT_ROW_AS_ITS_NAME(PaceCase)

class PaceBounds : public ::testing::TestWithParam<PaceCase> {};

// However many presses, the pace stays inside the command line's range, and the progress
// line says so when a key meets its end; a connection served at the slowest pace stays.
TEST_P(PaceBounds, KeepThePaceInsideTheCommandLinesRange) {
  SKIP_WITHOUT_TMUX();
  const PaceCase& c = GetParam();
  const TempFile file("recording", recording({kFrame, kFrame}, {0, 100000}));
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(arg == "FILE" ? file.path() : arg);
  PlayerAtATerminal player(args);
  ASSERT_TRUE(player.started());
  const int port = player.port();
  ASSERT_GT(port, 0) << player.last_screen();
  {
    const Socket client = connect_once(0, port);
    ASSERT_TRUE(client.valid()) << "port " << port << ", " << errno;
    ASSERT_EQ(read_bytes(client.fd(), 336, kReadLimit), kFrame);
    ASSERT_TRUE(player.type(std::string(200, '-')));
    EXPECT_TRUE(player.shows(std::string(", ") + c.lowest + "\\s*\\n")) << player.last_screen();
    ASSERT_TRUE(player.type("s"));
    EXPECT_TRUE(player.shows("client 1 \\([0-9.:]+\\) now: ")) << player.last_screen();
    EXPECT_EQ(player.last_screen().find("left after"), std::string::npos) << player.last_screen();
  }
  ASSERT_TRUE(player.shows("client 1 \\([0-9.:]+\\) left after")) << player.last_screen();
  // No step was taken past the bound: as many back as were taken give the pace of the start.
  ASSERT_TRUE(player.type(std::string(static_cast<std::size_t>(c.steps_to_bound), '+')));
  EXPECT_TRUE(
      player.shows(std::string("waiting for clients, [0-9]+ frames? sent, ") + c.given + "\\s*\\n"))
      << player.last_screen();
  ASSERT_TRUE(player.type(std::string(200, '+')));
  EXPECT_TRUE(player.shows(std::string(", ") + c.highest + "\\s*\\n")) << player.last_screen();
  ASSERT_TRUE(player.type("q"));
  EXPECT_TRUE(player.shows("1 client served, [0-9]+ frames? sent\\s*\\n+status 0"))
      << player.last_screen();
}

INSTANTIATE_TEST_SUITE_P(Keys, PaceBounds,
                         // 50 x 0.8^28 is 0.097, below 0.1; 0.8^21 is 0.0092, below 0.01.
                         ::testing::Values(PaceCase{"Rate",
                                                    {"--push", "50"},
                                                    "50 Hz",
                                                    "0\\.1 Hz \\(the lowest --push\\)",
                                                    "10000 Hz \\(the highest --push\\)",
                                                    28},
                                           PaceCase{
                                               "RecordedTimes",
                                               {"--replay", "FILE", "--push", "recorded", "--loop"},
                                               "recorded times x1",
                                               "recorded times x0\\.01 \\(the lowest "
                                               "--speed\\)",
                                               "recorded times x100 \\(the highest "
                                               "--speed\\)",
                                               21}),
                         CaseName());

TEST(Keys, SShowsEveryConnection) {
  SKIP_WITHOUT_TMUX();
  PlayerAtATerminal player({"--push", "20"});
  ASSERT_TRUE(player.started());
  const int port = player.port();
  ASSERT_GT(port, 0) << player.last_screen();
  const Socket client = connect_once(0, port);
  ASSERT_EQ(read_bytes(client.fd(), 336, kReadLimit), kFrame);
  ASSERT_TRUE(player.type("s"));
  EXPECT_TRUE(
      player.shows("client 1 \\(127\\.0\\.0\\.1:[0-9]+\\) now: [0-9]+ frames? sent, [0-9]+ "
                   "bytes? waiting in the player, phase from 0: none"))
      << player.last_screen();
  ASSERT_TRUE(player.type("q"));
  EXPECT_TRUE(player.shows("status 0")) << player.last_screen();
}

// One way of ending a run at a terminal.
struct EndCase {
  const char* name;
  const char* key;  // typed, or pressed by its tmux name when it starts with "C-"
  int signal;       // sent instead when key is ""
  bool posix_only;  // a signal that only the POSIX build takes as such
};

PRINT_ROW_AS_ITS_NAME(EndCase)

class TerminalMode : public ::testing::TestWithParam<EndCase> {};

TEST_P(TerminalMode, ComesBackHoweverTheRunEnds) {
  SKIP_WITHOUT_TMUX();
  const EndCase& c = GetParam();
  if (c.posix_only && windows) GTEST_SKIP() << "Wine's process takes signals as its own";
  PlayerAtATerminal player({"--push", "10"});
  ASSERT_TRUE(player.started());
  ASSERT_GT(player.port(), 0) << player.last_screen();
  ASSERT_TRUE(player.shows("waiting for clients")) << player.last_screen();
  const std::string key = c.key;
  if (key.empty()) {
    ASSERT_TRUE(player.signal_player(c.signal));
  } else if (key.rfind("C-", 0) == 0) {
    ASSERT_TRUE(player.press(key));
  } else {
    ASSERT_TRUE(player.type(key));
  }
  ASSERT_TRUE(player.shows("status [0-9]+")) << player.last_screen();
  EXPECT_TRUE(player.shows("0 clients served, 0 frames sent\\s*\\n+status 0"))
      << player.last_screen();
  ASSERT_TRUE(eventually(kReadLimit, [&] { return !player.mode_after().empty(); }));
  EXPECT_EQ(player.mode_after(), player.mode_before());
}

INSTANTIATE_TEST_SUITE_P(Ends, TerminalMode,
                         ::testing::Values(EndCase{"Q", "q", 0, false},
                                           EndCase{"CtrlC", "C-c", 0, false},
                                           EndCase{"Sigterm", "", SIGTERM, true},
                                           EndCase{"Sighup", "", SIGHUP, true},
                                           EndCase{"Sigint", "", SIGINT, true}),
                         CaseName());

}  // namespace

int main(int argc, char** argv) {
  return run_suite(argc, argv, "PLAYER_COMMAND", player_command, windows);
}
