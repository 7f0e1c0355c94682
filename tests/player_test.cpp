// joint_player as its users run it, over real sockets, on ports it picks itself: its sources
// and pacings, many clients at once, clients leaving in every way, its once-mode and its
// stop, bad arguments and bad recordings. The player command follows "--".
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "announced_port.h"
#include "case_name.h"
#include "child_process.h"
#include "connection.h"
#include "eventually.h"
#include "expected_frame.h"
#include "expected_motion.h"
#include "port_1433.h"
#include "suite_command_line.h"
#include "test_limits.h"

namespace {

std::vector<std::string> player_command;
bool windows = false;

// Every case serves on a port of its own, on loopback only.
std::vector<std::string> command_with(const std::vector<std::string>& args) {
  std::vector<std::string> command(player_command);
  command.insert(command.end(), {"--bind", "127.0.0.1", "--port", "0"});
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// A running player and the port it announced.
class PlayerRun {
 public:
  explicit PlayerRun(const std::vector<std::string>& args)
      : process_(command_with(args)), port_(await_announced_port(process_, kStartLimit)) {}

  [[nodiscard]] bool listening() const { return port_ > 0; }
  [[nodiscard]] Socket connect(int receive_buffer = 0) const {
    return connect_once(receive_buffer, port_);
  }
  ChildProcess& process() { return process_; }
  // Whether the standard error comes to hold text within the read limit.
  bool logs(const std::string& text) {
    return eventually(kReadLimit,
                      [&] { return process_.standard_error().find(text) != std::string::npos; });
  }

 private:
  ChildProcess process_;
  int port_;
};

// A file with the given bytes, removed when the test ends.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/joint_player_test_XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd >= 0) close(fd);
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A recording written out by hand: "JOINTREC", version 1, frame size 336 (0x150), then each
// frame behind its time in microseconds, all little-endian.
std::string little_endian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}
const std::string kHeader("JOINTREC\x01\0\0\0\x50\x01\0\0", 16);
std::string recording(const std::vector<std::string>& frames,
                      const std::vector<std::uint64_t>& times) {
  std::string bytes = kHeader;
  for (std::size_t i = 0; i < frames.size(); ++i) bytes += little_endian(times[i], 8) + frames[i];
  return bytes;
}

// Three frames as a capture may hold them: the fixed one, one whose first slot is a value
// cut before its point, and one of bytes no server makes.
std::vector<std::string> recorded_frames() {
  std::string cut = kFrame;
  cut.replace(0, 8, std::string("1000000\0", 8));
  std::string noise(336, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7 + 1);
  return {kFrame, cut, noise};
}
const std::vector<std::uint64_t> kRecordedTimes = {5000, 105000, 305000};

using Expected = std::function<std::string(std::uint64_t)>;

// The next count frames, n = from onward, each compared with expected(n); each asked for
// with one byte unless they are pushed, the first one excepted.
::testing::AssertionResult frames_arrive(int fd, const Expected& expected, std::uint64_t from,
                                         std::uint64_t count, bool ask) {
  for (std::uint64_t n = from; n < from + count; ++n) {
    if (ask && n > 0) send_bytes(fd, "r");
    const std::string frame = read_bytes(fd, 336, kReadLimit);
    if (frame != expected(n)) {
      return ::testing::AssertionFailure()
             << "frame " << n << ": " << frame.size() << " bytes, not the expected ones";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string fixed(std::uint64_t /*n*/) { return kFrame; }

// The run ended by itself, with status, within the end limit.
::testing::AssertionResult ends_with_status(ChildProcess& player, int status) {
  const int wait_status = player.wait_for_exit(kEndLimit);
  if (wait_status == -1) return ::testing::AssertionFailure() << "the player did not end";
  if (!WIFEXITED(wait_status)) {
    return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(wait_status);
  }
  if (WEXITSTATUS(wait_status) != status) {
    return ::testing::AssertionFailure() << "status " << WEXITSTATUS(wait_status);
  }
  return ::testing::AssertionSuccess();
}

// One source with one pacing: the frames a connection gets, whether it must ask for them,
// and whether the connection ends after them.
struct SourceCase {
  const char* name;
  std::vector<std::string> args;  // a recording's path is added behind "--replay"
  bool replay;
  Expected expected;
  std::uint64_t frames;
  bool pushed;
  bool ends;
};

PRINT_ROW_AS_ITS_NAME(SourceCase)

class Sources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(Sources, SendTheirFramesAsPaced) {
  const SourceCase& c = GetParam();
  const TempFile file(recording(recorded_frames(), kRecordedTimes));
  std::vector<std::string> args(c.args);
  if (c.replay) args.insert(args.end(), {"--replay", file.path()});
  PlayerRun player(args);
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  // Two connections, the second made after the first has had frames: each starts at 0.
  const Socket first = player.connect();
  ASSERT_TRUE(frames_arrive(first.fd(), c.expected, 0, 2, !c.pushed));
  const Socket second = player.connect();
  ASSERT_TRUE(frames_arrive(second.fd(), c.expected, 0, c.frames, !c.pushed));
  ASSERT_TRUE(frames_arrive(first.fd(), c.expected, 2, c.frames - 2, !c.pushed));
  if (c.ends) {
    if (!c.pushed) send_bytes(second.fd(), "more");
    EXPECT_TRUE(ends_within(second.fd(), kReadLimit)) << "after the last frame";
    EXPECT_TRUE(player.logs("left after 3 frames: the recording ended"));
  } else if (!c.pushed) {
    EXPECT_EQ(bytes_within(second.fd(), kQuiet), 0U) << "bytes came unasked";
  }
}

const Expected kRecorded = [](std::uint64_t n) { return recorded_frames()[n % 3]; };
const Expected kCircle = expected_circle_frame;

INSTANTIATE_TEST_SUITE_P(
    Player, Sources,
    ::testing::Values(SourceCase{"FixedAsked", {}, false, fixed, 8, false, false},
                      SourceCase{
                          "CircleAsked", {"--motion", "circle"}, false, kCircle, 12, false, false},
                      SourceCase{"ReplayAsked", {}, true, kRecorded, 3, false, true},
                      SourceCase{"ReplayLoopAsked", {"--loop"}, true, kRecorded, 8, false, false},
                      SourceCase{"FixedPushed", {"--push", "200"}, false, fixed, 8, true, false},
                      SourceCase{"CirclePushed",
                                 {"--motion", "circle", "--push", "500"},
                                 false,
                                 kCircle,
                                 12,
                                 true,
                                 false},
                      SourceCase{"ReplayPushed", {"--push", "100"}, true, kRecorded, 3, true, true},
                      SourceCase{"ReplayLoopPushedAsRecorded",
                                 {"--loop", "--push", "recorded", "--speed", "20"},
                                 true,
                                 kRecorded,
                                 8,
                                 true,
                                 false}),
    CaseName());

// Time only as a lower bound, which a slow machine cannot break.
TEST(Pacing, PushedFramesKeepTheirSchedule) {
  const TempFile file(recording(recorded_frames(), kRecordedTimes));
  const struct {
    std::vector<std::string> args;
    std::chrono::milliseconds at_least;  // for frames 0 to 2
  } cases[] = {{{"--push", "10"}, std::chrono::milliseconds(200)},
               {{"--replay", file.path(), "--push", "recorded"}, std::chrono::milliseconds(300)},
               {{"--replay", file.path(), "--push", "recorded", "--speed", "0.5"},
                std::chrono::milliseconds(600)}};
  for (const auto& c : cases) {
    PlayerRun player(c.args);
    ASSERT_TRUE(player.listening());
    const auto start = std::chrono::steady_clock::now();
    const Socket client = player.connect();
    ASSERT_EQ(read_bytes(client.fd(), 3 * kFrame.size(), kEndLimit).size(), 3 * kFrame.size());
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.at_least) << c.args[1];
  }
}

TEST(Clients, ManyAreServedAtOnceEachOnItsOwn) {
  // More than the 64 sockets a Windows fd_set holds by default.
  PlayerRun player({"--motion", "circle", "--max-clients", "100"});
  ASSERT_TRUE(player.listening());
  std::vector<Socket> clients;
  clients.reserve(70);
  for (int i = 0; i < 70; ++i) clients.push_back(player.connect());
  // Each reads its own stream, a different number of frames, in turns.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      const std::uint64_t from = round * (i % 4 + 1);
      ASSERT_TRUE(frames_arrive(clients[i].fd(), kCircle, from, i % 4 + 1, true))
          << "client " << i << ", round " << round;
    }
  }
  for (const Socket& c : clients) EXPECT_EQ(bytes_within(c.fd(), std::chrono::milliseconds(0)), 0U);
}

TEST(Clients, PastTheLimitWaitUntilAPlaceIsFree) {
  PlayerRun player({"--max-clients", "2"});
  ASSERT_TRUE(player.listening());
  Socket first = player.connect();
  const Socket second = player.connect();
  ASSERT_TRUE(frames_arrive(first.fd(), fixed, 0, 1, false));
  ASSERT_TRUE(frames_arrive(second.fd(), fixed, 0, 1, false));
  const Socket third = player.connect();
  ASSERT_TRUE(third.valid()) << "the backlog should hold it";
  EXPECT_EQ(bytes_within(third.fd(), kQuiet), 0U);
  first.close();
  EXPECT_TRUE(frames_arrive(third.fd(), fixed, 0, 3, true));
  EXPECT_TRUE(frames_arrive(second.fd(), fixed, 1, 2, true));
}

// Requests enough to keep the player sending into a client that reads next to nothing.
void flood_with_requests(const Socket& client) {
  send_bytes(client.fd(), std::string(2000, 'r'));
  read_bytes(client.fd(), 100, kReadLimit);
}

// One way for a client to leave, and what the player's line for it says.
struct Departure {
  const char* name;
  std::vector<std::string> args;
  int receive_buffer;  // small, so that the player is still sending when the client leaves
  void (*leave)(Socket& client);
  const char* logged;
  const char* logged_under_wine;  // which makes a reset look like an orderly end
};

PRINT_ROW_AS_ITS_NAME(Departure)

class Leaving : public ::testing::TestWithParam<Departure> {};

TEST_P(Leaving, LeavesTheOthersServed) {
  const Departure& d = GetParam();
  PlayerRun player(d.args);
  ASSERT_TRUE(player.listening());
  const Socket other = player.connect();
  Socket leaving = player.connect(d.receive_buffer);
  ASSERT_TRUE(leaving.valid());
  ASSERT_EQ(read_bytes(leaving.fd(), 336, kReadLimit).size(), 336U);
  d.leave(leaving);
  EXPECT_TRUE(player.logs(std::string("client 2 (127.0.0.1:")));
  EXPECT_TRUE(player.logs(windows ? d.logged_under_wine : d.logged))
      << player.process().standard_error();
  // The other client's stream goes on from where it was, asked for or pushed.
  const bool pushed = !d.args.empty() && d.args[0] == "--push";
  EXPECT_TRUE(frames_arrive(other.fd(), fixed, pushed ? 1 : 0, 5, !pushed));
  EXPECT_TRUE(player.process().running());
}

INSTANTIATE_TEST_SUITE_P(
    Clients, Leaving,
    ::testing::Values(Departure{"CloseBetweenFrames",
                                {},
                                0,
                                [](Socket& c) { c.close(); },
                                "left after 1 frame: it ended the connection",
                                "it ended the connection"},
                      Departure{"ResetBetweenFrames",
                                {},
                                0,
                                reset_connection,
                                "left after 1 frame: the connection failed (recv() error 104)",
                                "left after 1 frame: "},
                      Departure{"ResetInTheMiddleOfAFrame",
                                {},
                                2048,
                                [](Socket& c) {
                                  flood_with_requests(c);
                                  reset_connection(c);
                                },
                                "the connection failed",
                                "left after "},
                      Departure{"CloseInTheMiddleOfAFrame",
                                {},
                                2048,
                                [](Socket& c) {
                                  flood_with_requests(c);
                                  c.close();
                                },
                                "the connection failed",
                                "left after "},
                      Departure{"StopReadingAPushedStream",
                                {"--push", "1000"},
                                2048,
                                [](Socket& /*c*/) {},
                                "dropped: it stopped reading",
                                "dropped: it stopped reading"},
                      Departure{"ResetAPushedStream",
                                {"--push", "1000"},
                                0,
                                reset_connection,
                                "the connection failed",
                                "left after "}),
    CaseName());

TEST(Clients, AHalfCloseGetsTheFramesItAskedFor) {
  PlayerRun player({"--motion", "circle"});
  ASSERT_TRUE(player.listening());
  // More requests than the connection holds frames for, so that most are served after the
  // half-close has been read.
  const Socket client = player.connect(4096);
  send_bytes(client.fd(), std::string(499, 'r'));
  ASSERT_EQ(shutdown(client.fd(), SHUT_WR), 0);
  EXPECT_TRUE(frames_arrive(client.fd(), kCircle, 0, 500, false));
  EXPECT_TRUE(ends_within(client.fd(), kReadLimit)) << "after the frames asked for";
  EXPECT_TRUE(player.logs("left after 500 frames: it ended the connection"));
}

TEST(Clients, AFloodOfRequestsCostsNoMemory) {
  if (windows) GTEST_SKIP() << "the process that Wine runs is not the one to measure";
  PlayerRun player({});
  ASSERT_TRUE(player.listening());
  const Socket other = player.connect();
  const Socket flooding = player.connect();
  ASSERT_TRUE(frames_arrive(flooding.fd(), fixed, 0, 1, false));
  const auto resident_kib = [&player] {
    std::ifstream status("/proc/" + std::to_string(player.process().pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1L;
  };
  const long before = resident_kib();
  // 64 MiB of requests that it never reads a frame for.
  std::size_t sent = 0;
  for (int i = 0; i < 10000 && sent < (64U << 20U); ++i) {
    sent += send_until_full(flooding.fd(), 'r', (64U << 20U) - sent);
    if (sent < (64U << 20U)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(sent, 64U << 20U);
  EXPECT_TRUE(frames_arrive(other.fd(), fixed, 0, 3, true));
  EXPECT_LT(resident_kib() - before, 16 * 1024) << "kibibytes more after the flood";
}

TEST(Ending, ClientsEndsTheRunOnceThatManyHaveComeAndGone) {
  PlayerRun player({"--clients", "2"});
  ASSERT_TRUE(player.listening());
  {
    Socket first = player.connect();
    ASSERT_TRUE(frames_arrive(first.fd(), fixed, 0, 3, true));
    const Socket second = player.connect();
    ASSERT_TRUE(frames_arrive(second.fd(), fixed, 0, 2, true));
    first.close();
    EXPECT_TRUE(player.logs("left after 3 frames"));
    EXPECT_TRUE(player.process().running()) << "the second is still there";
  }
  EXPECT_TRUE(ends_with_status(player.process(), 0));
  const std::string out = player.process().standard_output();
  EXPECT_NE(out.find("2 clients served, 5 frames sent"), std::string::npos) << out;
}

class Stopping : public ::testing::TestWithParam<int> {};

TEST_P(Stopping, EndsWithTheSummary) {
  if (windows && GetParam() == SIGTERM) {
    GTEST_SKIP() << "Wine ends a program at SIGTERM without telling it; Windows has none";
  }
  PlayerRun player({"--push", "1000"});
  ASSERT_TRUE(player.listening());
  Socket client = player.connect();
  ASSERT_TRUE(frames_arrive(client.fd(), fixed, 0, 3, false));
  const Socket idle = player.connect();
  ASSERT_TRUE(frames_arrive(idle.fd(), fixed, 0, 1, false));
  kill(player.process().pid(), GetParam());
  EXPECT_TRUE(ends_with_status(player.process(), 0));
  const std::string out = player.process().standard_output();
  EXPECT_NE(out.find("\n2 clients served, "), std::string::npos) << out;
  EXPECT_TRUE(player.logs("the player stopped"));
}

INSTANTIATE_TEST_SUITE_P(Ending, Stopping, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return signal.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

TEST(Ending, ABusyPortFailsTheBind) {
  PlayerRun first({});
  ASSERT_TRUE(first.listening());
  std::string address;
  const int port = await_announced_port(first.process(), kStartLimit, &address);
  EXPECT_EQ(address, "127.0.0.1");
  std::vector<std::string> command(player_command);
  command.insert(command.end(), {"--bind", "127.0.0.1", "--port", std::to_string(port)});
  ChildProcess second(command);
  EXPECT_TRUE(ends_with_status(second, 1));
  EXPECT_NE(second.standard_error().find("joint_player: cannot listen on 127.0.0.1:" +
                                         std::to_string(port) + ": bind() error "),
            std::string::npos)
      << second.standard_error();
}

// One command line or recording the player must refuse before it serves anything.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  std::string recording;  // given as the last argument's file when not empty
  const char* says;
};

PRINT_ROW_AS_ITS_NAME(Refusal)

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, AreOneLineAndStatus2) {
  const Refusal& r = GetParam();
  const TempFile file(r.recording);
  std::vector<std::string> command(player_command);
  command.insert(command.end(), r.args.begin(), r.args.end());
  if (!r.recording.empty()) command.push_back(file.path());
  ChildProcess player(command);
  ASSERT_TRUE(ends_with_status(player, 2));
  const std::string err = player.standard_error();
  EXPECT_EQ(err.rfind("joint_player: ", 0), 0U) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  EXPECT_NE(err.find(r.says), std::string::npos) << err;
  EXPECT_EQ(player.standard_output(), "") << "nothing is served";
}

std::string with_time(std::string bytes, std::size_t frame, std::uint64_t time) {
  bytes.replace(16 + frame * 344, 8, little_endian(time, 8));
  return bytes;
}
const std::string kGood = recording(recorded_frames(), kRecordedTimes);

INSTANTIATE_TEST_SUITE_P(
    Options, Refusals,
    ::testing::Values(
        Refusal{"UnknownOption", {"--frobnicate"}, "", "unknown option '--frobnicate'"},
        Refusal{"Argument", {"extra"}, "", "unknown option 'extra'"},
        Refusal{"MissingValue", {"--port"}, "", "--port needs a value"},
        Refusal{"PortTooHigh", {"--port", "65536"}, "", "--port must be a whole number from 0"},
        Refusal{"PortNotANumber", {"--port", "14x"}, "", "not '14x'"},
        Refusal{"BindNotAnAddress", {"--bind", "1.2.3"}, "", "--bind must be an IPv4 address"},
        Refusal{"BindPartTooHigh", {"--bind", "1.2.3.256"}, "", "not '1.2.3.256'"},
        Refusal{"MaxClientsZero", {"--max-clients", "0"}, "", "--max-clients must be"},
        Refusal{"MaxClientsTooMany", {"--max-clients", "10001"}, "", "from 1 to 10000"},
        Refusal{"ClientsZero", {"--clients", "0"}, "", "--clients must be"},
        Refusal{"PushTooSlow", {"--push", "0.05"}, "", "from 0.1 to 10000 or recorded"},
        Refusal{"PushTooFast", {"--push", "10001"}, "", "--push must be"},
        Refusal{"PushNaN", {"--push", "nan"}, "", "--push must be"},
        Refusal{"SpeedWithoutRecorded", {"--speed", "2"}, "", "--speed needs --push recorded"},
        Refusal{"SpeedTooHigh", {"--speed", "101"}, "", "--speed must be"},
        Refusal{"UnknownMotion", {"--motion", "spin"}, "", "--motion must be one of circle"},
        Refusal{"NewlineInAValue", {"--motion", "a\nb"}, "", "not 'a\\x0Ab'"},
        Refusal{"LoopWithoutReplay", {"--loop"}, "", "--loop needs --replay"},
        Refusal{"RecordedWithoutReplay", {"--push", "recorded"}, "", "needs --replay"},
        Refusal{"TwoSources", {"--motion", "circle", "--replay"}, kGood, "two sources"},
        Refusal{"NoSuchRecording", {"--replay", "/nonexistent/x.rec"}, "", "cannot open it"},
        Refusal{"NotARecording",
                {"--replay"},
                "JOINTRE!" + kGood.substr(8),
                "byte 0: not a joint stream recording"},
        Refusal{"ShortHeader", {"--replay"}, kGood.substr(0, 10), "byte 10: the file ends"},
        Refusal{"OtherVersion",
                {"--replay"},
                kGood.substr(0, 8) + '\x02' + kGood.substr(9),
                "byte 8: recording version 2"},
        Refusal{"OtherFrameSize",
                {"--replay"},
                kGood.substr(0, 12) + '\x51' + kGood.substr(13),
                "byte 12: frames of 337 bytes"},
        Refusal{"NoFrame", {"--replay"}, kHeader, "byte 16: the recording holds no frame"},
        Refusal{"CutShort",
                {"--replay"},
                kGood.substr(0, kGood.size() - 1),
                "byte 704: frame 3 is cut short: 343 of its 344 bytes"},
        Refusal{"TimeGoingBack",
                {"--replay"},
                with_time(kGood, 2, 1000),
                "byte 704: frame 3 has an earlier time than frame 2"},
        Refusal{"LoopOfOneMoment",
                {"--loop", "--push", "recorded", "--replay"},
                recording({kFrame, kFrame}, {7, 7}),
                "needs a recording whose frames span"}),
    CaseName());

TEST(Options, HelpExplainsThem) {
  std::vector<std::string> command(player_command);
  command.emplace_back("--help");
  ChildProcess help(command);
  ASSERT_TRUE(ends_with_status(help, 0));
  const std::string out = help.standard_output();
  EXPECT_EQ(out.rfind("usage: joint_player", 0), 0U) << out;
  for (const char* option : {"--port", "--bind", "--max-clients", "--clients", "--quiet",
                             "--motion", "--replay", "--loop", "--push", "--speed"}) {
    EXPECT_NE(out.find(option), std::string::npos) << option;
  }
}

TEST(Options, QuietLeavesOutTheClientLines) {
  PlayerRun player({"--quiet", "--clients", "1"});
  ASSERT_TRUE(player.listening());
  {
    const Socket client = player.connect();
    ASSERT_TRUE(frames_arrive(client.fd(), fixed, 0, 2, true));
  }
  EXPECT_TRUE(ends_with_status(player.process(), 0));
  EXPECT_EQ(player.process().standard_error(), "");
}

}  // namespace

// Options, before "--": --windows for a player whose lines end in CR LF, run under Wine.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line =
      parse_suite_command_line(argc, argv, {"--windows"}, "[--windows] -- PLAYER_COMMAND...");
  player_command = line.command;
  windows = has_option(line, "--windows");
  signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
