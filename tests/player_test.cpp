// joint_player as its users run it, over real sockets, on ports it picks itself: its sources
// and pacings, many clients at once, clients leaving in every way, its once-mode and its
// stop, bad arguments and bad recordings. The player command follows "--".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "announced_port.h"
#include "case_name.h"
#include "child_process.h"
#include "client_io.h"
#include "eventually.h"
#include "expected_body.h"
#include "expected_frame.h"
#include "expected_motion.h"
#include "expected_stream.h"
#include "fault_table.h"
#include "lasted_at_least.h"
#include "motion.h"
#include "option_table.h"
#include "port_1433.h"
#include "recording_bytes.h"
#include "suite_command_line.h"
#include "temp_file.h"
#include "test_limits.h"

namespace {

std::vector<std::string> player_command;
bool windows = false;
// How to run the player with its socket calls recorded: its environment, and the command's
// last word in place of the player's own (a copy beside the stand-in WSOCK32.DLL) if not "".
std::vector<std::string> record_env;
std::string record_program;

// Every case serves on a port of its own, on loopback only; a recorded run is the player's
// copy beside the stand-in, where there is one.
std::vector<std::string> command_with(const std::vector<std::string>& args, bool recorded) {
  std::vector<std::string> command(player_command);
  if (recorded && !record_program.empty()) command.back() = record_program;
  return on_a_port_of_its_own(command, args);
}

// The environment that records the player's socket calls into path.
std::vector<std::string> recording_calls_to(const std::string& path) {
  std::vector<std::string> env(record_env);
  env.push_back("RECORD_CALLS=" + path);
  return env;
}

// A running player and the port it announced; with record_calls, its socket calls go to
// that file.
class PlayerRun {
 public:
  explicit PlayerRun(const std::vector<std::string>& args, const std::string& record_calls = "")
      : process_(command_with(args, !record_calls.empty()), record_calls.empty()
                                                                ? std::vector<std::string>{}
                                                                : recording_calls_to(record_calls)),
        port_(await_announced_port(process_, kStartLimit)) {}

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
  std::string name;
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
  const TempFile file("recording", recording(recorded_frames(), kRecordedTimes));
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
// The human motions' frames as the stream library makes them, which its own suite holds to
// their formulas: so the Windows player is held to the bytes of the Linux build.
Expected library_frames(const stream::Motion& motion) {
  return [motion](std::uint64_t n) {
    std::string frame(stream::kFrameSize, '\0');
    stream::motion_frame(motion, n, frame.data());
    return frame;
  };
}

// Every person of the motion table, asked for and pushed, for a period and a few frames more.
std::vector<SourceCase> people() {
  std::vector<SourceCase> cases;
  for (const stream::Motion& motion : stream::motions()) {
    if (!stream::is_person(motion)) continue;
    std::string name = motion.name;
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const std::uint64_t frames = stream::motion_period(motion) + 4;
    cases.push_back(SourceCase{name + "Asked",
                               {"--motion", motion.name},
                               false,
                               library_frames(motion),
                               frames,
                               false,
                               false});
    cases.push_back(SourceCase{name + "Pushed",
                               {"--motion", motion.name, "--push", "500"},
                               false,
                               library_frames(motion),
                               frames,
                               true,
                               false});
  }
  return cases;
}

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

INSTANTIATE_TEST_SUITE_P(People, Sources, ::testing::ValuesIn(people()), CaseName());

// Frames from a text file: numbers through the slot code, quoted texts as they stand, one
// frame a line, served like a recording, once or looped, asked for or pushed.
const std::string kFramesText =
    "0.101,0.202,0.303,1.101,1.202,1.303,2.101,2.202,2.303,3.101,3.202,3.303,4.101,4.202,4.303,"
    "5.101,5.202,5.303,6.101,6.202,6.303,7.101,7.202,7.303,8.101,8.202,8.303,9.101,9.202,9.303,"
    "10.101,10.202,10.303,11.101,11.202,11.303,12.101,12.202,12.303,13.101,13.202,13.303\r\n"
    "\"-nan,\" \"x.101,\" 1e10 1.101 1.202 1.303 2.101 2.202 2.303 3.101 3.202 3.303 4.101 4.202 "
    "4.303 5.101 5.202 5.303 6.101 6.202 6.303 7.101 7.202 7.303 8.101 8.202 8.303 9.101 9.202 "
    "9.303 10.101 10.202 10.303 11.101 11.202 11.303 12.101 12.202 12.303 13.101 13.202 -0\n";
std::string repeated(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}
// The frames of kFramesText, written out: the fixed pose, then one with slots of its own.
std::string text_frame(std::uint64_t n) {
  if (n % 2 == 0) return kFrame;
  std::string frame = kFrame;
  frame.replace(0, 24,
                std::string("-nan,\0\0\0"
                            "x.101,\0\0"
                            "1000000\0",
                            24));
  frame.replace(328, 8, std::string("-0.000,\0", 8));
  return frame;
}

struct FramesCase {
  const char* name;
  std::vector<std::string> args;  // the file's path is added behind "--frames"
  std::uint64_t frames;
  bool pushed;
  bool ends;
};

PRINT_ROW_AS_ITS_NAME(FramesCase)

class FramesFromText : public ::testing::TestWithParam<FramesCase> {};

TEST_P(FramesFromText, AreServedLikeARecording) {
  const FramesCase& c = GetParam();
  const TempFile file("frames", kFramesText);
  std::vector<std::string> args(c.args);
  args.insert(args.end(), {"--frames", file.path()});
  PlayerRun player(args);
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  const Socket client = player.connect();
  ASSERT_TRUE(frames_arrive(client.fd(), text_frame, 0, c.frames, !c.pushed));
  if (c.ends) {
    send_bytes(client.fd(), "more");
    EXPECT_TRUE(ends_within(client.fd(), kReadLimit)) << "after the last frame";
    EXPECT_TRUE(player.logs("left after 2 frames: the recording ended"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Player, FramesFromText,
    ::testing::Values(FramesCase{"Once", {}, 2, false, true},
                      FramesCase{"Looped", {"--loop"}, 7, false, false},
                      FramesCase{"PushedAndLooped", {"--loop", "--push", "200"}, 7, true, false}),
    CaseName());

// Time only as a lower bound, which a slow machine cannot break.
TEST(Pacing, PushedFramesKeepTheirSchedule) {
  const TempFile file("recording", recording(recorded_frames(), kRecordedTimes));
  const struct {
    std::vector<std::string> args;
    std::chrono::milliseconds at_least;  // for frames 0 to 2
  } cases[] = {{{"--push", "10"}, std::chrono::milliseconds(200)},
               {{"--push", "10", "--latency", "300"}, std::chrono::milliseconds(500)},
               {{"--replay", file.path(), "--push", "recorded"}, std::chrono::milliseconds(300)},
               {{"--replay", file.path(), "--push", "recorded", "--speed", "0.5"},
                std::chrono::milliseconds(600)}};
  for (const auto& c : cases) {
    PlayerRun player(c.args);
    ASSERT_TRUE(player.listening());
    const auto start = std::chrono::steady_clock::now();
    const Socket client = player.connect();
    ASSERT_EQ(read_bytes(client.fd(), 3 * kFrame.size(), kEndLimit).size(), 3 * kFrame.size());
    EXPECT_TRUE(lasted_at_least(std::chrono::steady_clock::now() - start, c.at_least)) << c.args[1];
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
  // Held or not: frames held under --latency still fall due after the half-close.
  for (const std::vector<std::string>& faults :
       {std::vector<std::string>{}, std::vector<std::string>{"--latency", "50"}}) {
    std::vector<std::string> args{"--motion", "circle"};
    args.insert(args.end(), faults.begin(), faults.end());
    PlayerRun player(args);
    ASSERT_TRUE(player.listening());
    // More requests than the connection holds frames for, so that most are served after the
    // half-close has been read.
    const Socket client = player.connect(4096);
    send_bytes(client.fd(), std::string(499, 'r'));
    ASSERT_EQ(shutdown(client.fd(), SHUT_WR), 0);
    EXPECT_TRUE(frames_arrive(client.fd(), kCircle, 0, 500, false)) << faults.size();
    ASSERT_TRUE(ends_within(client.fd(), kReadLimit)) << "after the frames asked for";
    EXPECT_TRUE(player.logs("left after 500 frames: it ended the connection"));
  }
}

// A reset after a half-close leaves a socket that reports its end at every wait and has
// nothing more to read: a player that kept it spun a core and let no stop through until the
// frames it held fell due.
TEST(Clients, AResetAfterAHalfCloseEndsTheConnectionAtOnce) {
  PlayerRun player({"--latency", "60000"});
  ASSERT_TRUE(player.listening());
  Socket client = player.connect();
  send_bytes(client.fd(), "rrr");
  ASSERT_EQ(shutdown(client.fd(), SHUT_WR), 0);
  ASSERT_TRUE(player.logs("client 1 (127.0.0.1:"));
  std::this_thread::sleep_for(kQuiet);  // for the player to read the end
  reset_connection(client);
  if (!windows) {
    // Windows Sockets 1.1 tells nothing of a reset after the end: the held frame's send will.
    EXPECT_TRUE(player.logs("left after 0 frames: it reset the connection after ending its side"))
        << player.process().standard_error();
  }
  kill(player.process().pid(), SIGINT);
  EXPECT_TRUE(ends_with_status(player.process(), 0));
  EXPECT_NE(player.process().standard_output().find("1 client served, 0 frames sent"),
            std::string::npos)
      << player.process().standard_output();
}

// A client that stops reading a pushed stream is dropped once what waits for it in the player
// and in its socket, about 128 KiB, has piled up: not the megabytes that the system would
// otherwise hold for it.
TEST(Clients, AClientThatStopsReadingIsDroppedOnceAbout128KiBWait) {
  PlayerRun player({"--push", "2000"});
  ASSERT_TRUE(player.listening());
  const Socket stuck = player.connect(4096);
  ASSERT_TRUE(stuck.valid());
  ASSERT_TRUE(player.logs("dropped: it stopped reading"));
  const std::string err = player.process().standard_error();
  const std::size_t at = err.find("client 1 (");
  const std::size_t left = err.find(" left after ", at);
  ASSERT_NE(left, std::string::npos) << err;
  const long frames = std::stol(err.substr(left + 12));
  // What its system took, its receive buffer, counts; and even if all that the player handed
  // to the socket counted, it stays near the bound.
  EXPECT_LE(frames * 336L, 256L * 1024) << err;
}

// At a stop every connection ends in order: the frames in flight arrive whole, the client
// reads the end, and the summary counts the frames the clients got.
TEST(Ending, AStopEndsEveryConnectionInOrderAndCountsWhatArrived) {
  PlayerRun player({"--motion", "circle", "--max-clients", "64"});
  ASSERT_TRUE(player.listening());
  constexpr int kClients = 64;
  constexpr std::size_t kInFlight = 1000;  // more than the player and the sockets hold frames for
  std::vector<Socket> clients;
  std::vector<std::size_t> received(kClients, 0);
  std::vector<int> ended(kClients, 0);  // 0 still open, 1 an orderly end, 2 a reset
  clients.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(player.connect());
    ASSERT_TRUE(clients.back().valid());
    ASSERT_TRUE(send_bytes(clients.back().fd(), std::string(kInFlight, 'r')));
  }
  // Each client reads and asks for a frame more for each whole one, until its connection ends.
  const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
  // The stop comes once every client has been served frames it asked for, and not before
  // 500 ms: a loaded machine under Wine has served none by then.
  const auto stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  const auto served = [&received] {
    return std::all_of(received.begin(), received.end(),
                       [](std::size_t n) { return n >= std::size_t{2} * 336; });
  };
  bool stopped = false;
  int open = kClients;
  char chunk[65536];
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (!stopped && std::chrono::steady_clock::now() >= stop_at && served()) {
      // Requests in flight as the stop comes, more than the player reads at once: they must
      // not turn the end into a reset that throws away frames on their way.
      for (const Socket& c : clients) (void)send_until_full(c.fd(), 'r', 1U << 20U);
      kill(player.process().pid(), SIGINT);
      stopped = true;
    }
    std::vector<pollfd> polled;
    for (int i = 0; i < kClients; ++i) {
      if (ended[i] == 0) polled.push_back(pollfd{clients[i].fd(), POLLIN, 0});
    }
    if (poll(polled.data(), polled.size(), 100) < 0) break;
    for (int i = 0; i < kClients; ++i) {
      if (ended[i] != 0) continue;
      const ssize_t n = recv(clients[i].fd(), chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) {
        ended[i] = n == 0 ? 1 : 2;
        --open;
        continue;
      }
      const std::size_t whole_before = received[i] / 336;
      received[i] += static_cast<std::size_t>(n);
      const std::size_t asked = received[i] / 336 - whole_before;
      // Asked for after the stop too: requests in flight as it ends must not turn its end
      // into a reset.
      if (asked > 0) (void)send_bytes(clients[i].fd(), std::string(asked, 'r'));
    }
  }
  ASSERT_TRUE(stopped);
  EXPECT_EQ(open, 0) << "connections the stop left open";
  std::size_t frames = 0;
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(ended[i], 1) << "client " << i + 1 << " saw "
                           << (ended[i] == 2 ? "a reset" : "no end");
    EXPECT_EQ(received[i] % 336, 0U) << "client " << i + 1 << "'s last frame was cut";
    frames += received[i] / 336;
  }
  EXPECT_GT(frames, static_cast<std::size_t>(kClients)) << "they were served before the stop";
  ASSERT_TRUE(ends_with_status(player.process(), 0));
  const std::string out = player.process().standard_output();
  EXPECT_NE(out.find("64 clients served, " + std::to_string(frames) + " frames sent"),
            std::string::npos)
      << out << "where the clients got " << frames << " whole frames";
}

// A log that cannot be written stalls no one: with standard error a pipe that nobody reads,
// which a few hundred lines fill, connections come and go and a healthy client is served;
// the lines that found no room are counted, and the count is told once the pipe drains.
TEST(Clients, ALogThatCannotBeWrittenStopsNoClient) {
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  Socket unread(pipe_ends[0]);  // closes itself, as a descriptor does
  Streams streams;
  streams.error_fd = pipe_ends[1];
  ChildProcess player(command_with({"--motion", "circle"}, false), {}, streams);
  close(pipe_ends[1]);
  const int port = await_announced_port(player, kStartLimit);
  ASSERT_GT(port, 0);
  // Two lines each, some 3,000 in all: the pipe and the log's queue hold fewer.
  for (int i = 0; i < 1500; ++i) {
    const Socket dropped = connect_once(0, port);
    ASSERT_TRUE(dropped.valid()) << "connection " << i + 1;
    ASSERT_EQ(read_bytes(dropped.fd(), 336, kReadLimit).size(), 336U) << "connection " << i + 1;
  }
  const Socket healthy = connect_once(0, port);
  EXPECT_TRUE(frames_arrive(healthy.fd(), kCircle, 0, 300, true));
  // Read now, the pipe takes the rest; the last line tells how many found no room.
  std::string log;
  EXPECT_TRUE(eventually(kReadLimit, [&] {
    pollfd p{unread.fd(), POLLIN, 0};
    char chunk[65536];
    while (poll(&p, 1, 0) > 0) {
      const ssize_t n = read(unread.fd(), chunk, sizeof chunk);
      if (n <= 0) break;
      log.append(chunk, static_cast<std::size_t>(n));
    }
    return log.find(" log lines dropped") != std::string::npos;
  }));
  EXPECT_NE(log.find("client 1 (127.0.0.1:"), std::string::npos) << "the first lines went";
  const std::size_t told = log.rfind("joint_player: ");
  ASSERT_NE(told, std::string::npos);
  EXPECT_GT(std::stol(log.substr(told + 14)), 0L) << log.substr(told);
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
    ASSERT_TRUE(player.logs("left after 3 frames"));
    EXPECT_TRUE(player.process().running()) << "the second is still there";
  }
  EXPECT_TRUE(ends_with_status(player.process(), 0));
  const std::string out = player.process().standard_output();
  EXPECT_NE(out.find("2 clients served, 5 frames sent"), std::string::npos) << out;
}

class Stopping : public ::testing::TestWithParam<int> {};

TEST_P(Stopping, EndsWithTheSummary) {
  if (windows && GetParam() != SIGINT) {
    GTEST_SKIP() << "Wine ends a program at SIGTERM or SIGHUP without telling it; Windows has "
                    "neither";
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

INSTANTIATE_TEST_SUITE_P(Ending, Stopping, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return signal.param == SIGINT    ? "SIGINT"
                                  : signal.param == SIGTERM ? "SIGTERM"
                                                            : "SIGHUP";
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

// One fault, or a few together: what the client sends at once, every byte it then receives,
// how the connection ends, and what the player's lines say of it by the time it has gone.
struct FaultCase {
  const char* name;
  std::vector<std::string> args;
  std::size_t requests;
  std::string bytes;
  End end;
  std::vector<std::string> logged;
};

PRINT_ROW_AS_ITS_NAME(FaultCase)

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ShowOnTheWireAndInTheLog) {
  const FaultCase& c = GetParam();
  PlayerRun player(c.args);
  ASSERT_TRUE(player.listening()) << player.process().standard_error();
  {
    const Socket client = player.connect();
    ASSERT_TRUE(client.valid());
    if (c.requests > 0) send_bytes(client.fd(), std::string(c.requests, 'r'));
    // Read until the bytes are there and a quiet time after them, so that a case that ends
    // too late, or never, shows as well as one that ends too soon.
    End end = End::kStillOpen;
    std::string bytes;
    EXPECT_TRUE(eventually(kReadLimit, [&] {
      bytes += read_to_the_end(client.fd(), end, kQuiet);
      return end != End::kStillOpen || (c.end == End::kStillOpen && bytes.size() >= c.bytes.size());
    }));
    EXPECT_EQ(bytes.size(), c.bytes.size());
    EXPECT_TRUE(bytes == c.bytes) << "not the expected bytes";
    EXPECT_STREQ(end_name(end), end_name(c.end));
  }
  for (std::string text : c.logged) {
    if (windows && text.back() == '\n') text.insert(text.size() - 1, "\r");
    ASSERT_TRUE(player.logs(text)) << text << "\n" << player.process().standard_error();
  }
  EXPECT_TRUE(player.process().running());
}

const std::string kCut500 = kFrame + kFrame.substr(0, 164);

INSTANTIATE_TEST_SUITE_P(
    Player, Faults,
    ::testing::Values(
        FaultCase{"Slice",
                  {"--slice", "1"},
                  2,
                  frames_of(fixed, 3),
                  End::kStillOpen,
                  {"left after 3 frames: it ended the connection, every frame it asked for "
                   "sent; faults: --slice 1 made 1008 sends"}},
        FaultCase{"VariedPiecesAndHoldsOfACircle",
                  {"--motion", "circle", "--slice", "7:3", "--latency", "20:10", "--seed", "4"},
                  4,
                  frames_of(kCircle, 5),
                  End::kStillOpen,
                  {"faults: --slice 7:3 made ", "sends, --latency 20:10 held 5 frames\n"}},
        FaultCase{"LimitInTheMiddleOfAFrame",
                  {"--limit-bytes", "500"},
                  3,
                  kCut500,
                  End::kOrderly,
                  {"left after 1 frame: cut after 500 bytes, 164 into frame 2 (--limit-bytes "
                   "500)\n"}},
        FaultCase{"LimitAtTheEndOfAFrame",
                  {"--limit-bytes", "672"},
                  3,
                  frames_of(fixed, 2),
                  End::kOrderly,
                  {"left after 2 frames: cut after 672 bytes, at the end of frame 2"}},
        // 112 sends for the first frame, 55 for the 164 bytes of the second.
        FaultCase{"LimitInPieces",
                  {"--limit-bytes", "500", "--slice", "3"},
                  3,
                  kCut500,
                  End::kOrderly,
                  {"cut after 500 bytes, 164 into frame 2 (--limit-bytes 500); faults: --slice "
                   "3 made 167 sends\n"}},
        FaultCase{"LimitOfAPushedStream",
                  {"--push", "500", "--limit-bytes", "500"},
                  0,
                  kCut500,
                  End::kOrderly,
                  {"cut after 500 bytes"}},
        FaultCase{"ResetAfterTwoFrames",
                  {"--reset-after", "2"},
                  5,
                  frames_of(fixed, 2),
                  End::kReset,
                  {"left after 2 frames: reset after 2 whole frames (--reset-after 2)\n"}},
        FaultCase{"ResetAtOnce",
                  {"--reset-after", "0"},
                  0,
                  "",
                  End::kReset,
                  {"left after 0 frames: reset after 0 whole frames (--reset-after 0)\n"}},
        FaultCase{"ResetOfAPushedStream",
                  {"--push", "200", "--reset-after", "3"},
                  0,
                  frames_of(fixed, 3),
                  End::kReset,
                  {"reset after 3 whole frames"}},
        // Of two faults that end the connection, the first to fire does.
        FaultCase{"ResetBeforeTheLimit",
                  {"--limit-bytes", "1000", "--reset-after", "2"},
                  5,
                  frames_of(fixed, 2),
                  End::kReset,
                  {"left after 2 frames: reset after 2 whole frames"}},
        FaultCase{"LimitBeforeTheReset",
                  {"--reset-after", "2", "--limit-bytes", "500"},
                  5,
                  kCut500,
                  End::kOrderly,
                  {"left after 1 frame: cut after 500 bytes"}},
        FaultCase{"StallAfterTwoFrames",
                  {"--stall-after", "2"},
                  5,
                  frames_of(fixed, 2),
                  End::kStillOpen,
                  {"stalled after 2 frames (--stall-after 2): nothing more is sent to it, and "
                   "what it sends is read\n",
                   "left after 2 frames: it ended the connection; faults: --stall-after 2 "
                   "stalled it\n"}},
        FaultCase{"StallOfAPushedStreamAtOnce",
                  {"--push", "500", "--stall-after", "0"},
                  0,
                  "",
                  End::kStillOpen,
                  {"stalled after 0 frames", "left after 0 frames: it ended the connection"}},
        // A stall at the very byte of the reset comes first: once stalled, nothing fires.
        FaultCase{"StallAtTheReset",
                  {"--stall-after", "2", "--reset-after", "2"},
                  5,
                  frames_of(fixed, 2),
                  End::kStillOpen,
                  {"left after 2 frames: it ended the connection; faults: --stall-after 2 "
                   "stalled it\n"}},
        FaultCase{"StallAtTheLimit",
                  {"--stall-after", "2", "--limit-bytes", "672"},
                  5,
                  frames_of(fixed, 2),
                  End::kStillOpen,
                  {"left after 2 frames: it ended the connection; faults: --stall-after 2 "
                   "stalled it\n"}},
        // A stall leaves the reset nothing to wait for.
        FaultCase{"StallBeforeTheReset",
                  {"--stall-after", "1", "--reset-after", "2"},
                  5,
                  kFrame,
                  End::kStillOpen,
                  {"left after 1 frame: it ended the connection; faults: --stall-after 1"}},
        FaultCase{"CorruptEverySecondFrame",
                  {"--corrupt-every", "2"},
                  5,
                  frames_of(fixed, 6, 2),
                  End::kStillOpen,
                  {"--corrupt-every 2 damaged 3 frames\n"}},
        // The damaged slot comes back to head's x after right_foot's z.
        FaultCase{"CorruptEveryFrameOfACircle",
                  {"--motion", "circle", "--corrupt-every", "1"},
                  44,
                  frames_of(kCircle, 45, 1),
                  End::kStillOpen,
                  {"--corrupt-every 1 damaged 45 frames"}},
        // The copy takes the next frame's request, and the frames after it come one later.
        FaultCase{"DuplicateEverySecondFrameAskedFor",
                  {"--motion", "circle", "--duplicate-every", "2"},
                  5,
                  frames_of(kCircle, {0, 1, 1, 2, 3, 3}),
                  End::kStillOpen,
                  {"left after 6 frames: it ended the connection, every frame it asked for sent; "
                   "faults: --duplicate-every 2 repeated 2 frames\n"}},
        FaultCase{"DuplicateEveryThirdPushedFrame",
                  {"--motion", "circle", "--push", "500", "--duplicate-every", "3", "--limit-bytes",
                   "2688"},
                  0,
                  frames_of(kCircle, {0, 1, 2, 2, 3, 4, 5, 5}),
                  End::kOrderly,
                  {"cut after 2688 bytes, at the end of frame 8 (--limit-bytes 2688); faults: "
                   "--duplicate-every 3 repeated 2 frames\n"}},
        FaultCase{"CorruptAPushedStreamCutAtAFrameEnd",
                  {"--push", "500", "--corrupt-every", "2", "--limit-bytes", "1344"},
                  0,
                  frames_of(fixed, 4, 2),
                  End::kOrderly,
                  {"cut after 1344 bytes, at the end of frame 4 (--limit-bytes 1344); faults: "
                   "--corrupt-every 2 damaged 2 frames\n"}}),
    CaseName());

// docs/protocol.md's table of faults, one row for each entry of the fault table, in its order,
// each saying what the fault's number counts as the entry does.
TEST(Faults, TheProtocolsTableHasARowForEachInOrder) {
  std::ifstream doc(JOINT_SOURCE_DIR "/docs/protocol.md");
  ASSERT_TRUE(doc.is_open());
  std::vector<std::pair<std::string, std::string>> rows;  // an option and what it counts
  std::string line;
  bool in_faults = false;
  while (std::getline(doc, line)) {
    if (line.rfind('#', 0) == 0) in_faults = line == "### Faults on demand";
    if (!in_faults || line.rfind("| `--", 0) != 0) continue;
    const std::size_t name_end = line.find_first_of(" `", 3);
    const std::size_t counts = line.find(" | ") + 3;
    rows.emplace_back(line.substr(3, name_end - 3),
                      line.substr(counts, line.find(" | ", counts) - counts));
  }
  std::vector<std::pair<std::string, std::string>> entries;
  for (const player::FaultEntry& entry : player::fault_table()) {
    entries.emplace_back(entry.name, entry.counts == player::Counts::kFrames  ? "frames"
                                     : entry.counts == player::Counts::kBytes ? "bytes"
                                                                              : "—");
  }
  EXPECT_EQ(rows, entries);
}

TEST(Faults, AResetWaitsUntilTheClientHasEveryFrame) {
  PlayerRun player({"--reset-after", "300"});
  ASSERT_TRUE(player.listening());
  // A small window and a pause before reading: most of the frames are still on their way
  // when the player has handed over the last of them.
  const Socket client = player.connect(4096);
  send_bytes(client.fd(), std::string(299, 'r'));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  End end = End::kStillOpen;
  std::string bytes;
  EXPECT_TRUE(eventually(kReadLimit, [&] {
    bytes += read_to_the_end(client.fd(), end, kQuiet);
    return end != End::kStillOpen;
  }));
  EXPECT_EQ(bytes.size(), 300 * kFrame.size());
  EXPECT_TRUE(bytes == frames_of(fixed, 300));
  EXPECT_STREQ(end_name(end), end_name(End::kReset));
}

TEST(Faults, LatencyHoldsEveryFrame) {
  PlayerRun player({"--latency", "300:100"});
  ASSERT_TRUE(player.listening());
  const auto start = std::chrono::steady_clock::now();
  const Socket client = player.connect();
  ASSERT_TRUE(frames_arrive(client.fd(), fixed, 0, 1, true));
  const auto first = std::chrono::steady_clock::now();
  EXPECT_TRUE(lasted_at_least(first - start, std::chrono::milliseconds(200)))
      << "the frame at connect";
  ASSERT_TRUE(frames_arrive(client.fd(), fixed, 1, 1, true));
  EXPECT_TRUE(
      lasted_at_least(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(200)))
      << "a frame asked for";
}

// The sizes of the sends the player made to its client, from a record of its calls.
std::vector<std::size_t> sends_recorded(const std::string& path) {
  std::ifstream record(path);
  std::vector<std::size_t> sizes;
  std::string word;
  std::string role;
  std::size_t size = 0;
  while (record >> word) {
    if (word == "send" && record >> role >> size) sizes.push_back(size);
  }
  return sizes;
}

// The sends of one player run with args that serves one client three frames.
std::vector<std::size_t> sends_of_three_frames(const std::vector<std::string>& args) {
  const TempFile record("calls");
  std::vector<std::string> all(args);
  all.insert(all.end(), {"--clients", "1"});
  PlayerRun player(all, record.path());
  if (!player.listening()) return {};
  {
    const Socket client = player.connect();
    if (!frames_arrive(client.fd(), fixed, 0, 3, true)) return {};
    // Half-closed, so that the player's end of the connection shows here: a player that kept
    // it fails at this read, not at the wait for the run's end.
    if (shutdown(client.fd(), SHUT_WR) != 0 || !ends_within(client.fd(), kReadLimit)) return {};
  }
  if (!ends_with_status(player.process(), 0)) return {};
  return sends_recorded(record.path());
}

TEST(Faults, PiecesAreSendsOfTheirOwnWithinEachFrame) {
  if (record_env.empty()) GTEST_SKIP() << "no way to record this player's calls";
  ASSERT_EQ(sends_of_three_frames({}), (std::vector<std::size_t>{336, 336, 336}))
      << "a frame in one send without --slice";
  EXPECT_EQ(sends_of_three_frames({"--slice", "1"}), std::vector<std::size_t>(1008, 1));
  EXPECT_EQ(sends_of_three_frames({"--slice", "100"}),
            (std::vector<std::size_t>{100, 100, 100, 36, 100, 100, 100, 36, 100, 100, 100, 36}));

  const std::vector<std::size_t> varied = sends_of_three_frames({"--slice", "5:3", "--seed", "9"});
  std::size_t total = 0;
  bool all_alike = true;
  for (const std::size_t size : varied) {
    const std::size_t before = total;
    total += size;
    EXPECT_EQ(before / 336, (total - 1) / 336) << "a piece across a frame's end";
    // Each piece 2 to 8 bytes, but the last of a frame, which may be cut by the frame's end.
    EXPECT_TRUE(size <= 8 && (size >= 2 || total % 336 == 0)) << size;
    all_alike = all_alike && size == varied.front();
  }
  EXPECT_EQ(total, 1008U);
  EXPECT_FALSE(all_alike);
  // Drawn with the same integer arithmetic on both systems: the first pieces of seed 9 on
  // Linux, which the Windows build must cut alike.
  const std::vector<std::size_t> first{3, 6, 8, 5, 7, 4, 8, 6, 6, 7, 8, 5};
  ASSERT_GE(varied.size(), first.size());
  EXPECT_EQ(std::vector<std::size_t>(varied.begin(), varied.begin() + 12), first);
  EXPECT_EQ(sends_of_three_frames({"--slice", "5:3", "--seed", "9"}), varied)
      << "the same seed, the same pieces";
  EXPECT_NE(sends_of_three_frames({"--slice", "5:3", "--seed", "10"}), varied);
}

// One command line or recording the player must refuse before it serves anything. The
// reader's refusals of a recording are tested where they are decided (stream_test); one of
// them is here, to hold the player to the reader's message.
// The motion table's names, as a refusal lists them.
std::string listed_motions() {
  std::string names;
  for (const stream::Motion& motion : stream::motions()) {
    names += (names.empty() ? "" : ", ") + std::string(motion.name);
  }
  return names;
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  std::string recording;  // given as the last argument's file when not empty
  std::string says;
};

PRINT_ROW_AS_ITS_NAME(Refusal)

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, AreOneLineAndStatus2) {
  const Refusal& r = GetParam();
  const TempFile file("recording", r.recording);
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
        Refusal{"Argument", {"extra"}, "", "too many arguments: 'extra'"},
        Refusal{"MissingValue", {"--port"}, "", "--port needs a value"},
        Refusal{"PortTooHigh", {"--port", "65536"}, "", "--port must be a whole number from 0"},
        Refusal{"PortNotANumber", {"--port", "14x"}, "", "not '14x'"},
        Refusal{"BindNotAnAddress", {"--bind", "1.2.3"}, "", "--bind must be an IPv4 address"},
        Refusal{"BindPartTooHigh", {"--bind", "1.2.3.256"}, "", "not '1.2.3.256'"},
        // A number is decimal digits alone, an address four of them without leading zeros.
        Refusal{"PortWithASign", {"--port", "+80"}, "", "--port must be a whole number"},
        Refusal{"PortWithASpace", {"--port", " 80"}, "", "not ' 80'"},
        Refusal{"PushInHex", {"--push", "0x1p3"}, "", "--push must be a number"},
        Refusal{"PushWithAnExponent", {"--push", "1e3"}, "", "not '1e3'"},
        Refusal{"BindWithALeadingZero", {"--bind", "127.0.0.01"}, "", "not '127.0.0.01'"},
        Refusal{"MaxClientsZero", {"--max-clients", "0"}, "", "--max-clients must be"},
        Refusal{"MaxClientsTooMany", {"--max-clients", "10001"}, "", "from 1 to 10000"},
        Refusal{"ClientsZero", {"--clients", "0"}, "", "--clients must be"},
        Refusal{"PushTooSlow", {"--push", "0.05"}, "", "from 0.1 to 10000 or recorded"},
        Refusal{"PushTooFast", {"--push", "10001"}, "", "--push must be"},
        Refusal{"PushNaN", {"--push", "nan"}, "", "--push must be"},
        Refusal{"SpeedWithoutRecorded", {"--speed", "2"}, "", "--speed needs --push recorded"},
        Refusal{"SpeedTooHigh", {"--speed", "101"}, "", "--speed must be"},
        Refusal{"UnknownMotion",
                {"--motion", "spin"},
                "",
                "--motion must be one of " + listed_motions() + ", not 'spin'"},
        Refusal{"NewlineInAValue", {"--motion", "a\nb"}, "", "not 'a\\nb'"},
        Refusal{"LoopWithoutReplay", {"--loop"}, "", "--loop needs --replay"},
        Refusal{"FramesAndMotion",
                {"--motion", "circle", "--frames"},
                kFramesText,
                "--frames is a source of its own"},
        Refusal{"FramesLineShort",
                {"--frames"},
                kFramesText + "1 2 3\n",
                "line 3, field 4 (torso x): 3 fields, where a frame has 42"},
        Refusal{"FramesNotANumber",
                {"--frames"},
                "1 2 3 x" + repeated(" 4", 38) + "\n",
                ": line 1, field 4 (torso x): 'x' is no number"},
        Refusal{"FramesEmpty", {"--frames"}, "\n\n", ": it holds no frame"},
        Refusal{"RecordedWithoutReplay", {"--push", "recorded"}, "", "needs --replay"},
        Refusal{"TwoSources", {"--motion", "circle", "--replay"}, kGood, "two sources"},
        Refusal{"NoSuchRecording", {"--replay", "/nonexistent/x.rec"}, "", "cannot open it"},
        Refusal{"CutShort",
                {"--replay"},
                kGood.substr(0, kGood.size() - 1),
                "byte 704: frame 3 is cut short: 343 of its 344 bytes"},
        Refusal{"TimeNoReplayReaches",
                {"--replay"},
                with_time(kGood, 2, std::uint64_t{1} << 62U),
                "byte 704: frame 3 comes 4611686018427382904 microseconds after the first, past "
                "the 1000000000000000"},
        Refusal{"EndlessZeros", {"--replay", "/dev/zero"}, "", "byte 0: not a joint stream"},
        Refusal{"SliceZero",
                {"--slice", "0"},
                "",
                "--slice must be N or N:V, N a whole number "
                "from 1 to 336 and V below it, not '0'"},
        Refusal{"SliceBeyondAFrame", {"--slice", "337"}, "", "not '337'"},
        Refusal{"SliceVariedByItsSize", {"--slice", "4:4"}, "", "V below it, not '4:4'"},
        Refusal{"SliceWithoutItsVariation", {"--slice", "4:"}, "", "--slice must be"},
        Refusal{"SliceNegative", {"--slice", "-1"}, "", "--slice must be"},
        Refusal{"LatencyTooLong", {"--latency", "60001"}, "", "--latency must be MS or MS:JITTER"},
        Refusal{"JitterBeyondTheLatency", {"--latency", "5:6"}, "", "JITTER up to MS, not '5:6'"},
        Refusal{"LimitOfNoByte",
                {"--limit-bytes", "0"},
                "",
                "--limit-bytes 0 would end every connection before its first byte"},
        Refusal{"LimitNotANumber", {"--limit-bytes", "1k"}, "", "--limit-bytes must be a whole"},
        Refusal{"ResetNegative",
                {"--reset-after", "-1"},
                "",
                "--reset-after must be a whole number "
                "from 0 to 1000000000"},
        Refusal{"StallNotANumber", {"--stall-after", "x"}, "", "--stall-after must be"},
        Refusal{"CorruptEveryZero",
                {"--corrupt-every", "0"},
                "",
                "--corrupt-every must be a whole "
                "number from 1"},
        Refusal{"SeedWithoutAChoice",
                {"--slice", "4", "--seed", "1"},
                "",
                "--seed needs --slice N:V or --latency MS:JITTER"},
        Refusal{"SeedTooLarge",
                {"--slice", "4:1", "--seed", "2147483648"},
                "",
                "--seed must be a whole number from 0 to 2147483647"},
        Refusal{"LoopOfOneMoment",
                {"--loop", "--push", "recorded", "--replay"},
                recording({kFrame, kFrame}, {7, 7}),
                "needs a recording whose frames span"}),
    CaseName());

TEST(Options, ADirectoryToReplayIsRefusedWithTheReason) {
  std::vector<std::string> command(player_command);
  command.insert(command.end(), {"--replay", "/"});
  ChildProcess player(command);
  ASSERT_TRUE(ends_with_status(player, 2));
  // Windows refuses to open a directory as a file; Linux opens it, and refuses to read it.
  EXPECT_NE(player.standard_error().find(windows ? "--replay /: cannot open it: Permission denied"
                                                 : "--replay /: cannot read it: Is a directory"),
            std::string::npos)
      << player.standard_error();
}

TEST(Options, HelpExplainsThem) {
  std::vector<std::string> command(player_command);
  command.emplace_back("--help");
  ChildProcess help(command);
  ASSERT_TRUE(ends_with_status(help, 0));
  const std::string out = help.standard_output();
  EXPECT_EQ(out.rfind("usage: joint_player", 0), 0U) << out;
  // Every option of the table, with each of its forms, and the text made from the table.
  for (const player::Option& option : player::option_table()) {
    for (const player::HelpForm& form : option.forms) {
      const std::string shown = std::string("  ") + option.name +
                                (form.argument[0] != '\0' ? std::string(" ") + form.argument : "");
      EXPECT_NE(out.find(shown), std::string::npos) << shown;
    }
  }
  std::string expected = player::usage_text();
  for (std::size_t at = 0; windows && (at = expected.find('\n', at)) != std::string::npos;
       at += 2) {
    expected.insert(at, "\r");
  }
  EXPECT_EQ(out, expected);
  EXPECT_NE(out.find("becomes 'x'"), std::string::npos) << "how --corrupt-every damages a slot";
}

// Every option in the table is read by the parser: one that takes a value asks for it, none
// is unknown.
TEST(Options, EveryOptionOfTheTableIsRead) {
  for (const player::Option& option : player::option_table()) {
    if (!option.takes_value()) continue;
    std::vector<std::string> command(player_command);
    command.emplace_back(option.name);
    ChildProcess player(command);
    ASSERT_TRUE(ends_with_status(player, 2)) << option.name;
    EXPECT_NE(player.standard_error().find(std::string(option.name) + " needs a value"),
              std::string::npos)
        << player.standard_error();
  }
}

TEST(Options, VersionNamesTheProjects) {
  std::vector<std::string> command(player_command);
  command.emplace_back("--version");
  ChildProcess version(command);
  ASSERT_TRUE(ends_with_status(version, 0));
  EXPECT_EQ(version.standard_output(),
            std::string("joint_player " JOINT_VERSION) + (windows ? "\r\n" : "\n"));
}

// The motions are listed, one a line in the table's order: every motion that docs/protocol.md
// and docs/motions.md give, each with the period its formula repeats after and its kind.
TEST(Options, ListMotionsGivesEachWithItsPeriod) {
  std::vector<std::string> command(player_command);
  command.emplace_back("--list-motions");
  ChildProcess list(command);
  ASSERT_TRUE(ends_with_status(list, 0));
  std::set<std::string> expected;
  for (const PlacesMotion& places : kPlacesMotions) {
    expected.insert(std::string(places.name) + " " + std::to_string(places.period) + " points");
  }
  for (const expected_body::Person& person : expected_body::kPeople) {
    expected.insert(std::string(person.name) + " " + std::to_string(person.period) + " person");
  }
  std::istringstream out(list.standard_output());
  std::set<std::string> listed;
  std::string names;
  for (std::string line; std::getline(out, line);) {
    if (windows && !line.empty() && line.back() == '\r') line.pop_back();
    listed.insert(line);
    names += (names.empty() ? "" : ", ") + line.substr(0, line.find(' '));
  }
  EXPECT_EQ(listed, expected) << list.standard_output();
  EXPECT_EQ(names, listed_motions());
}

TEST(Options, ADrawnSeedIsShown) {
  PlayerRun player({"--slice", "3:2"});
  ASSERT_TRUE(player.listening());
  EXPECT_TRUE(player.logs("joint_player: faults drawn with --seed "));
}

TEST(Options, QuietLeavesOutTheClientLines) {
  PlayerRun player({"--quiet", "--clients", "1"});
  ASSERT_TRUE(player.listening());
  {
    const Socket client = player.connect();
    ASSERT_TRUE(frames_arrive(client.fd(), fixed, 0, 2, true));
    // Half-closed: a player that kept the connection fails at this read, not at the wait for
    // the run's end.
    ASSERT_EQ(shutdown(client.fd(), SHUT_WR), 0);
    ASSERT_TRUE(ends_within(client.fd(), kReadLimit)) << "after the frames asked for";
  }
  EXPECT_TRUE(ends_with_status(player.process(), 0));
  EXPECT_EQ(player.process().standard_error(), "");
}

}  // namespace

// Options, before "--": --windows for a player whose lines end in CR LF, run under Wine;
// --fail-call=LIBRARY to record its calls by preloading LIBRARY, or --fail-call-exe=EXE to
// run EXE, a copy of a Windows player beside the stand-in WSOCK32.DLL, for that.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line = parse_suite_command_line(
      argc, argv, {"--windows", "--fail-call=", "--fail-call-exe="},
      "[--windows] [--fail-call=LIBRARY | --fail-call-exe=EXE] -- PLAYER_COMMAND...");
  player_command = line.command;
  windows = has_option(line, "--windows");
  const Injector injector = injector_of(line);
  record_env = injector.env;
  record_program = injector.program;
  signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
