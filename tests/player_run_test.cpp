// joint_player's control over a run, seen on the wire as a client sees it: a window of a
// recording or a motion, scenarios whose phases change the faults at given frames, rules for
// one client that hit only it, --bandwidth and --end-after, the view on SIGUSR1, and
// scenario files refused with their line. On ports the player picks; the player command
// follows "--".
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "announced_port.h"
#include "case_name.h"
#include "child_process.h"
#include "client_io.h"
#include "eventually.h"
#include "expected_frame.h"
#include "expected_motion.h"
#include "expected_stream.h"
#include "lasted_at_least.h"
#include "port_1433.h"
#include "recording_bytes.h"
#include "suite_main.h"
#include "temp_file.h"
#include "test_limits.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> player_command;
bool windows = false;

// A running player on a port of its own, and the port it announced.
class PlayerRun {
 public:
  explicit PlayerRun(const std::vector<std::string>& args)
      : process_(on_a_port_of_its_own(player_command, args)),
        port_(await_announced_port(process_, kStartLimit)) {}
  [[nodiscard]] bool listening() const { return port_ > 0; }
  [[nodiscard]] Socket connect() const { return connect_once(0, port_); }
  ChildProcess& process() { return process_; }
  // Whether the standard error comes to match pattern within the read limit.
  bool logs(const std::string& pattern) {
    const std::regex wanted(pattern);
    return eventually(kReadLimit,
                      [&] { return std::regex_search(process_.standard_error(), wanted); });
  }

 private:
  ChildProcess process_;
  int port_;
};

// Frame k of a recording of six: the fixed frame with k's digit in place of its first
// slot's first byte, so that each tells which it is.
std::string numbered_frame(std::uint64_t k) {
  std::string frame = kFrame;
  frame[0] = static_cast<char>('0' + k);
  return frame;
}
const std::vector<std::uint64_t> kTimes = {1000, 101000, 201000, 401000, 601000, 1001000};
std::string six_frames() {
  std::vector<std::string> frames;
  frames.reserve(kTimes.size());
  for (std::uint64_t k = 0; k < kTimes.size(); ++k) frames.push_back(numbered_frame(k));
  return recording(frames, kTimes);
}

// The run ended by itself with status within the end limit, its error output holding line.
::testing::AssertionResult refused_with(ChildProcess& player, const std::string& line) {
  const int status = player.wait_for_exit(kEndLimit);
  if (status == -1) return ::testing::AssertionFailure() << "the player did not end";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 2) {
    return ::testing::AssertionFailure() << "wait status " << status;
  }
  if (player.standard_error() != line + "\n" && player.standard_error() != line + "\r\n") {
    return ::testing::AssertionFailure() << "said: " << player.standard_error();
  }
  return ::testing::AssertionSuccess();
}

// Asks for count frames one byte at a time after the first, which comes unasked; their bytes.
std::string ask(int fd, int count) {
  std::string bytes = read_bytes(fd, 336, kReadLimit);
  for (int i = 1; i < count; ++i) {
    send_bytes(fd, "r");
    bytes += read_bytes(fd, 336, kReadLimit);
  }
  return bytes;
}

TEST(Window, OfARecordingIsServedByteForByteAtItsTimes) {
  const TempFile file("recording", six_frames());
  // Frames 2 to 4: recorded 0, 200 and 400 ms after the window's first.
  PlayerRun player(
      {"--replay", file.path(), "--start", "#2", "--duration", "#3", "--push", "recorded"});
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  const auto connect = Clock::now();
  const Socket client = player.connect();
  std::vector<Clock::duration> arrived;
  std::string bytes;
  for (int k = 0; k < 3; ++k) {
    bytes += read_bytes(client.fd(), 336, kReadLimit);
    arrived.push_back(Clock::now() - connect);
  }
  EXPECT_EQ(bytes, numbered_frame(2) + numbered_frame(3) + numbered_frame(4));
  // Never before its time, counted from the window's start at the connect.
  EXPECT_TRUE(lasted_at_least(arrived[1], std::chrono::milliseconds(200)));
  EXPECT_TRUE(lasted_at_least(arrived[2], std::chrono::milliseconds(400)));
  End end = End::kStillOpen;
  EXPECT_EQ(read_to_the_end(client.fd(), end, kReadLimit), "") << "nothing past the window";
  EXPECT_EQ(end, End::kOrderly);
  EXPECT_TRUE(player.logs("left after 3 frames: the window ended \\(--duration '#3'\\)"));
}

// A window in seconds holds the frames recorded from its start, counted from the recording's
// first frame, up to its end, --start + --duration: a frame at the start is its first, one
// at the end the next window's.
struct Bounds {
  const char* name;
  const char* start;
  const char* duration;
  std::vector<std::uint64_t> frames;  // of six_frames(), at 0, 0.1, 0.2, 0.4, 0.6 and 1 s
};

PRINT_ROW_AS_ITS_NAME(Bounds)

class WindowInSeconds : public ::testing::TestWithParam<Bounds> {};

TEST_P(WindowInSeconds, HoldsItsStartAndLeavesItsEndOut) {
  const Bounds& c = GetParam();
  const TempFile file("recording", six_frames());
  PlayerRun player({"--replay", file.path(), "--start", c.start, "--duration", c.duration});
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  const Socket client = player.connect();
  std::string expected;
  for (const std::uint64_t k : c.frames) expected += numbered_frame(k);
  EXPECT_EQ(ask(client.fd(), static_cast<int>(c.frames.size())), expected);
  send_bytes(client.fd(), "r");
  End end = End::kStillOpen;
  EXPECT_EQ(read_to_the_end(client.fd(), end, kReadLimit), "") << "nothing past the window";
  EXPECT_EQ(end, End::kOrderly);
  // Ended both ways, it departs at once.
  ASSERT_EQ(shutdown(client.fd(), SHUT_WR), 0);
  EXPECT_TRUE(player.logs("left after " + std::to_string(c.frames.size()) +
                          " frames: the window ended \\(--duration '" + c.duration + "'\\)"))
      << player.process().standard_error();
}

INSTANTIATE_TEST_SUITE_P(Window, WindowInSeconds,
                         ::testing::Values(Bounds{"BetweenFrames", "0.15", "0.3", {2, 3}},
                                           Bounds{"FromAFrameToAFrame", "0.1", "0.3", {1, 2}},
                                           Bounds{"FromJustPastAFrame", "0.100001", "0.3", {2, 3}},
                                           Bounds{"ToJustPastAFrame", "0.1", "0.300001", {1, 2, 3}},
                                           Bounds{"FromAFrameByNumber", "#1", "0.3", {1, 2}}),
                         CaseName());

TEST(Window, LoopsForAnySource) {
  const TempFile file("recording", six_frames());
  {
    PlayerRun player({"--replay", file.path(), "--start", "#4", "--loop"});
    ASSERT_TRUE(player.listening()) << player.process().standard_error();
    const Socket client = player.connect();
    EXPECT_EQ(ask(client.fd(), 5), numbered_frame(4) + numbered_frame(5) + numbered_frame(4) +
                                       numbered_frame(5) + numbered_frame(4));
  }
  {
    PlayerRun player({"--motion", "circle", "--start", "#5", "--duration", "#3", "--loop"});
    ASSERT_TRUE(player.listening()) << player.process().standard_error();
    const Socket client = player.connect();
    std::string expected;
    for (const std::uint64_t n : {5, 6, 7, 5, 6, 7, 5}) expected += expected_circle_frame(n);
    EXPECT_EQ(ask(client.fd(), 7), expected);
  }
  {
    // A pass of frames 1 to 3 lasts their span (300 ms) and one mean interval (150 ms).
    PlayerRun player({"--replay", file.path(), "--start", "#1", "--duration", "#3", "--push",
                      "recorded", "--loop"});
    ASSERT_TRUE(player.listening()) << player.process().standard_error();
    const auto connect = Clock::now();
    const Socket client = player.connect();
    std::string bytes = read_bytes(client.fd(), std::size_t{4} * 336, kReadLimit);
    const auto took = Clock::now() - connect;
    EXPECT_EQ(bytes, numbered_frame(1) + numbered_frame(2) + numbered_frame(3) + numbered_frame(1));
    EXPECT_TRUE(lasted_at_least(took, std::chrono::milliseconds(450)))
        << "the next pass's first frame before its time";
  }
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;  // "FILE" stands for the recording's path
  std::string message;            // "FILE" likewise
};

PRINT_ROW_AS_ITS_NAME(Refusal)

class WindowRefused : public ::testing::TestWithParam<Refusal> {};

std::string with_path(std::string text, const std::string& path) {
  for (std::size_t at = text.find("FILE"); at != std::string::npos; at = text.find("FILE")) {
    text.replace(at, 4, path);
  }
  return text;
}

TEST_P(WindowRefused, BeforeAnythingIsServed) {
  const Refusal& c = GetParam();
  const TempFile file("recording", six_frames());
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(with_path(arg, file.path()));
  ChildProcess player(on_a_port_of_its_own(player_command, args));
  EXPECT_TRUE(refused_with(player, with_path(c.message, file.path())));
}

INSTANTIATE_TEST_SUITE_P(
    Player, WindowRefused,
    ::testing::Values(
        Refusal{"StartPastTheEnd",
                {"--replay", "FILE", "--start", "#6"},
                "joint_player: --start '#6' is past the end of FILE, which holds 6 frames lasting "
                "00:01.2"},
        Refusal{"SecondsPastTheEnd",
                {"--replay", "FILE", "--start", "1", "--duration", "0.3"},
                "joint_player: --duration '0.3' from --start '1' reaches past the end of FILE, "
                "which holds 6 frames lasting 00:01.2"},
        Refusal{"SecondsOnRequest",
                {"--motion", "circle", "--start", "2"},
                "joint_player: --start '2' is in seconds, which a motion served on request has "
                "no clock for: give frames as #N, or --push HZ"},
        Refusal{"LoopWithoutAWindow",
                {"--motion", "circle", "--loop"},
                "joint_player: --loop needs --replay, --frames or --duration (see --help)"},
        Refusal{"BadPoint",
                {"--start", "#x"},
                "joint_player: --start must be a frame as #N, N a whole number from 0 to "
                "1000000000, or seconds, not '#x' (see --help)"}),
    CaseName());

TEST(Scenario, PhasesChangeTheFaultsAtTheirFrames) {
  // Frames 0 to 2 whole; from 3 every second frame of the phase damaged (its frames 1 and 3,
  // the stream's 4 and 6, in slots 0 and 1); from 7 a stall.
  const TempFile scenario("scenario", "from 0 none\nfrom 3 corrupt-every 2\nfrom 7 stall\n");
  PlayerRun player({"--scenario", scenario.path()});
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  const Socket client = player.connect();
  EXPECT_EQ(ask(client.fd(), 7),
            kFrame + kFrame + kFrame + kFrame + damaged(kFrame, 0) + kFrame + damaged(kFrame, 1));
  send_bytes(client.fd(), "rr");
  EXPECT_EQ(bytes_within(client.fd(), kQuiet), 0U) << "stalled at frame 7";
  EXPECT_TRUE(player.logs("client 1 \\([0-9.:]+\\) stalled after 7 frames \\(--stall-after 0\\)"));
  shutdown(client.fd(), SHUT_WR);
  EXPECT_TRUE(
      player.logs("client 1 \\([0-9.:]+\\) left after 7 frames: .*; phases: from 0 none, "
                  "from 3 corrupt-every 2 \\(--corrupt-every 2 damaged 2 frames\\), from 7 "
                  "stall \\(--stall-after 0 stalled it\\)"));
}

TEST(Scenario, AFaultThatCountsCountsFromItsPhase) {
  const TempFile scenario("scenario", "from 0 none\nfrom 2 reset-after 2\n");
  PlayerRun player({"--scenario", scenario.path(), "--push", "50"});
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  const Socket client = player.connect();
  End end = End::kStillOpen;
  EXPECT_EQ(read_to_the_end(client.fd(), end, kReadLimit), kFrame + kFrame + kFrame + kFrame);
  EXPECT_EQ(end, End::kReset);
  EXPECT_TRUE(
      player.logs("left after 4 frames: reset after 2 whole frames \\(--reset-after 2\\); "
                  "phases: from 0 none, from 2 reset-after 2"));
}

TEST(Scenario, RulesForOneClientHitOnlyIt) {
  const TempFile scenario("scenario", "from 0 none\nclient 2: from 0 limit-bytes 100\n");
  PlayerRun player({"--scenario", scenario.path()});
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  // Each connect waits for its first frame, so that the player numbers them in this order.
  const Socket first = player.connect();
  ASSERT_EQ(read_bytes(first.fd(), 336, kReadLimit), kFrame);
  const Socket second = player.connect();
  End end = End::kStillOpen;
  EXPECT_EQ(read_to_the_end(second.fd(), end, kReadLimit), kFrame.substr(0, 100));
  EXPECT_EQ(end, End::kOrderly);
  const Socket third = player.connect();
  ASSERT_EQ(read_bytes(third.fd(), 336, kReadLimit), kFrame);
  for (const Socket* c : {&first, &third}) {
    send_bytes(c->fd(), "rrrr");
    EXPECT_EQ(read_bytes(c->fd(), std::size_t{4} * 336, kReadLimit), frames_of(fixed, 4));
  }
  EXPECT_TRUE(player.logs("client 2 \\([0-9.:]+\\) left after 0 frames: cut after 100 bytes"));
}

// A log line too long for the log's queue, a departure through 5,000 phases (some 80 KB),
// keeps its first 16 KiB and says how much more there was, rather than being dropped whole.
TEST(Scenario, ADepartureLineTooLongIsShortenedSayingSo) {
  constexpr int kPhases = 5000;
  std::string steps;
  std::string phases;
  for (int k = 0; k < kPhases; ++k) {
    steps += "from " + std::to_string(k) + " none\n";
    phases += (k == 0 ? "" : ", ") + std::string("from ") + std::to_string(k) + " none";
  }
  const TempFile scenario("scenario", steps);
  PlayerRun player({"--scenario", scenario.path()});
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  Socket client = player.connect();
  send_bytes(client.fd(), std::string(kPhases - 1, 'r'));
  ASSERT_EQ(read_bytes(client.fd(), std::size_t{kPhases} * 336, kReadLimit).size(),
            std::size_t{kPhases} * 336);
  ASSERT_EQ(shutdown(client.fd(), SHUT_WR), 0);
  End end = End::kStillOpen;
  EXPECT_EQ(read_to_the_end(client.fd(), end, kReadLimit), "");
  // Found by hand: a regular expression over 16 KiB may take more stack than a thread has.
  const std::string note = " more bytes left out)";
  std::string log;
  ASSERT_TRUE(eventually(kReadLimit, [&] {
    log = player.process().standard_error();
    return log.find(note) != std::string::npos;
  })) << log.substr(0, 300);
  const std::size_t noted = log.find(note);
  const std::size_t begins = log.rfind("client 1 (", log.find(") left after"));
  const std::size_t cut = log.rfind("... (", noted);
  ASSERT_NE(begins, std::string::npos);
  ASSERT_NE(cut, std::string::npos);
  const std::string kept = log.substr(begins, cut - begins);
  const std::size_t count_at = cut + 5;
  const std::string count = log.substr(count_at, noted - count_at);
  const std::string whole = kept.substr(0, kept.find(" left after")) + " left after " +
                            std::to_string(kPhases) +
                            " frames: it ended the connection, every frame it asked for sent; "
                            "phases: " +
                            phases;
  EXPECT_EQ(kept.size(), 16384U);
  EXPECT_EQ(kept, whole.substr(0, kept.size())) << kept.substr(0, 300);
  EXPECT_EQ(count, std::to_string(whole.size() - kept.size()));
  EXPECT_NE(std::string("\r\n").find(log[noted + note.size()]), std::string::npos)
      << "the line ends there";
  EXPECT_EQ(log.find("log line"), std::string::npos) << "none dropped";
}

// Time only as a lower bound: a rate that is kept cannot be beaten by a slow machine.
TEST(Bandwidth, BoundsTheTimeAKnownNumberOfBytesTakes) {
  // 30 frames at 20,000 bytes a second, of which the first 336 may go at once: at least
  // (10080 - 336) / 20000 s, 0.487 s.
  PlayerRun player({"--bandwidth", "20000"});
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  const auto start = Clock::now();
  const Socket client = player.connect();
  send_bytes(client.fd(), std::string(29, 'r'));
  std::string expected;
  for (int i = 0; i < 30; ++i) expected += kFrame;
  EXPECT_EQ(read_bytes(client.fd(), expected.size(), kReadLimit), expected);
  EXPECT_TRUE(lasted_at_least(Clock::now() - start, std::chrono::milliseconds(487)));
}

TEST(Bandwidth, InAScenarioPacesOnlyItsPhase) {
  const TempFile scenario("scenario", "from 0 none\nfrom 10 bandwidth 20000\n");
  PlayerRun player({"--scenario", scenario.path()});
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  const auto start = Clock::now();
  Socket client = player.connect();
  send_bytes(client.fd(), std::string(29, 'r'));
  EXPECT_EQ(read_bytes(client.fd(), std::size_t{30} * 336, kReadLimit).size(), 30U * 336);
  // The phase's 20 frames, of which the first 336 bytes may go at once, paced from its start,
  // which comes after the connect: frames 0 to 9 go as they are.
  EXPECT_TRUE(lasted_at_least(Clock::now() - start,
                              std::chrono::milliseconds((6720 - 336) * 1000 / 20000)));
  client.close();
  EXPECT_TRUE(
      player.logs("phases: from 0 none, from 10 bandwidth 20000 \\(--bandwidth 20000 "
                  "paced 6720 bytes\\)"));
}

TEST(EndAfter, EndsInOrderOrResetsThatLongAfterTheConnect) {
  const struct {
    const char* value;
    End end;
    const char* log;
  } cases[] = {
      {"300", End::kOrderly, "ended 300 ms after its connect \\(end-after 300\\)"},
      {"300:reset", End::kReset, "reset 300 ms after its connect \\(end-after 300:reset\\)"}};
  for (const auto& c : cases) {
    PlayerRun player({"--end-after", c.value, "--push", "50"});
    ASSERT_TRUE(player.listening()) << player.process().standard_error();
    const auto start = Clock::now();
    const Socket client = player.connect();
    End end = End::kStillOpen;
    const std::string bytes = read_to_the_end(client.fd(), end, kReadLimit);
    EXPECT_TRUE(lasted_at_least(Clock::now() - start, std::chrono::milliseconds(300))) << c.value;
    EXPECT_EQ(end, c.end) << c.value;
    if (c.end == End::kOrderly) {
      EXPECT_EQ(bytes.size() % 336, 0U) << "frames go whole";
    }
    EXPECT_TRUE(player.logs(c.log)) << player.process().standard_error();
  }
}

TEST(View, Sigusr1ShowsEveryConnectionWithItsPhase) {
  if (windows) GTEST_SKIP() << "SIGUSR1 is Linux's; the key s shows the view on both builds";
  const TempFile scenario("scenario", "from 0 none\nfrom 3 stall\n");
  PlayerRun player({"--quiet", "--scenario", scenario.path(), "--push", "100"});
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  const Socket first = player.connect();
  EXPECT_EQ(read_bytes(first.fd(), std::size_t{3} * 336, kReadLimit).size(), 3U * 336);
  const Socket second = player.connect();
  EXPECT_EQ(read_bytes(second.fd(), 336, kReadLimit), kFrame);
  ASSERT_EQ(kill(player.process().pid(), SIGUSR1), 0);
  EXPECT_TRUE(
      player.logs("client 1 \\(127\\.0\\.0\\.1:[0-9]+\\) now: 3 frames sent, 0 bytes "
                  "waiting in the player, phase from 3: stall\n"
                  "client 2 \\(127\\.0\\.0\\.1:[0-9]+\\) now: [1-3] frames? sent, [0-9]+ "
                  "bytes? waiting in the player, phase from [03]: (none|stall)\n"))
      << player.process().standard_error();
}

// A scenario the player refuses, with its line and the reason, before it serves.
struct BadScenario {
  const char* name;
  std::string text;
  std::vector<std::string> args;
  std::string message;  // after "joint_player: --scenario PATH: "
};

PRINT_ROW_AS_ITS_NAME(BadScenario)

class ScenarioRefused : public ::testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioRefused, WithItsLineBeforeAnythingIsServed) {
  const BadScenario& c = GetParam();
  const TempFile scenario("scenario", c.text);
  std::vector<std::string> args{"--scenario", scenario.path()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ChildProcess player(on_a_port_of_its_own(player_command, args));
  EXPECT_TRUE(
      refused_with(player, "joint_player: --scenario " + scenario.path() + ": " + c.message));
  EXPECT_EQ(player.standard_output(), "") << "it listened";
}

INSTANTIATE_TEST_SUITE_P(
    Player, ScenarioRefused,
    ::testing::Values(
        BadScenario{"NoFromZero",
                    "from 5 stall\n",
                    {},
                    "line 1: the first step of every connection is from 5: it must be from 0, so "
                    "that no frame goes unplanned"},
        BadScenario{"UnknownFault",
                    "from 0 none\n\nfrom 9 jitter 5\n",
                    {},
                    "line 3: unknown fault 'jitter'"},
        BadScenario{"SeedIsNoFault", "from 0 seed 5\n", {}, "line 1: unknown fault 'seed'"},
        BadScenario{"ValueOutOfRange",
                    "# fast\nfrom 0 slice 337\n",
                    {},
                    "line 2: --slice must be N or N:V, N a whole number from 1 to 336 and V below "
                    "it, not '337'"},
        BadScenario{"BandwidthOutOfRange",
                    "from 0 bandwidth 0\n",
                    {},
                    "line 1: --bandwidth must be a whole number from 1 to 1000000000, not '0'"},
        BadScenario{"EndAfterBadForm",
                    "from 0 end-after 10:cut\n",
                    {},
                    "line 1: --end-after must be MS or MS:reset, MS whole milliseconds from 1 to "
                    "86400000, not '10:cut'"},
        BadScenario{"OutOfOrder",
                    "from 0 none\nclient 1: from 0 none\nclient 1: from 0 stall\n",
                    {},
                    "line 3: from 0 comes after from 0 (line 2) for client 1: steps come in the "
                    "order of their frames"},
        BadScenario{"Missing", "", {}, "holds no step: a scenario needs at least 'from 0 FAULTS'"}),
    CaseName());

TEST(Scenario, AndFaultOptionsAreRefusedTogether) {
  const TempFile scenario("scenario", "from 0 none\n");
  ChildProcess player(
      on_a_port_of_its_own(player_command, {"--latency", "5", "--scenario", scenario.path()}));
  EXPECT_TRUE(refused_with(player,
                           "joint_player: --latency and --scenario: with a scenario, its file "
                           "alone gives the faults (see --help)"));
}

}  // namespace

int main(int argc, char** argv) {
  return run_suite(argc, argv, "PLAYER_COMMAND", player_command, windows);
}
