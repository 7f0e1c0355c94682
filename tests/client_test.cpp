// joint_client as its users run it: against the real server, against small servers that break
// the wire rules, and with bad arguments. The client command follows "--" on the command
// line; the server is the one built beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "announced_port.h"
#include "case_name.h"
#include "child_process.h"
#include "client_io.h"
#include "eventually.h"
#include "expected_frame.h"
#include "expected_motion.h"
#include "fake_server.h"
#include "file_bytes.h"
#include "options.h"
#include "port_1433.h"
#include "recording_bytes.h"
#include "server_answers.h"
#include "server_process.h"
#include "suite_command_line.h"
#include "tcp_listener.h"
#include "temp_file.h"
#include "temp_folder.h"
#include "test_limits.h"

namespace {

std::vector<std::string> client_command;
std::string newline = "\n";
// How to run the client with one socket call made to fail: its environment, and the command's
// last word in place of the client's own (a copy beside the stand-in WSOCK32.DLL) if not "".
std::vector<std::string> fail_call_env;
std::string fail_call_program;

// joint_client's exit statuses, as its help gives them.
constexpr int kDone = 0;
constexpr int kMalformedSlot = 1;
constexpr int kBadArgument = 2;
constexpr int kNoServer = 3;
constexpr int kCutShort = 4;
constexpr int kSilent = 5;
constexpr int kUnasked = 6;
constexpr int kEndedAtStart = 7;
constexpr int kOutputLost = 8;
constexpr int kNotTheMotion = 9;
constexpr int kStopped = 10;

struct ClientRun {
  int status = -1;  // the exit status, or -1 when the client did not end by itself
  std::string out;
  std::string err;
};

// What a started client did, once it has ended by itself or been given up on.
ClientRun result_of(ChildProcess& client) {
  const int status = client.wait_for_exit(kEndLimit);
  return {status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, client.standard_output(),
          client.standard_error()};
}

// One run of the client, or of command in its place, with args and env added.
ClientRun run_client(const std::vector<std::string>& args,
                     const std::vector<std::string>& command = client_command,
                     const std::vector<std::string>& env = {}) {
  ChildProcess client(with_args(command, args), env);
  return result_of(client);
}

// The client run by sh with its standard output redirected as redirection says.
ClientRun run_client_into(const std::string& redirection, const std::vector<std::string>& args) {
  return run_client(
      args, with_args({"/bin/sh", "-c", "exec \"$@\" " + redirection, "sh"}, client_command));
}

// How long a run of the client took, from its start to its end.
template <typename Run>
std::chrono::milliseconds time_of(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// The line endings of the platform the client runs on.
std::string lines(std::string text) {
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += newline.size()) {
    text.replace(at, 1, newline);
  }
  return text;
}

// Ten times the --timeout of 0.5 s that the cases give: the timeout asked for, not the default
// of 10 s, must be the one that ends a run.
const milliseconds kHalfSecondTimeoutBound(5000);

// A socket bound to port 1433 on 127.0.0.1 and listening, or an invalid one.
Socket listener_on_port_1433(int backlog) {
  return await_free_port(kPortLimit) ? listen_on_loopback(1433, backlog) : Socket();
}

// The fake servers of this suite stand on port 1433, where the client looks by default: their
// replies, each after a request byte but the first, then what then says.
class FakeServerOn1433 : public FakeServer {
 public:
  FakeServerOn1433(std::vector<std::string> replies, Then then)
      : FakeServer({std::move(replies), then}, listener_on_port_1433(1)) {}
};

const char kTable[] =
    "frame 1\n"
    "joint                     x          y          z\n"
    "head                  0.101      0.202      0.303\n"
    "torso                 1.101      1.202      1.303\n"
    "left_shoulder         2.101      2.202      2.303\n"
    "right_shoulder        3.101      3.202      3.303\n"
    "left_elbow            4.101      4.202      4.303\n"
    "right_elbow           5.101      5.202      5.303\n"
    "left_hand             6.101      6.202      6.303\n"
    "right_hand            7.101      7.202      7.303\n"
    "left_hip              8.101      8.202      8.303\n"
    "right_hip             9.101      9.202      9.303\n"
    "left_knee            10.101     10.202     10.303\n"
    "right_knee           11.101     11.202     11.303\n"
    "left_foot            12.101     12.202     12.303\n"
    "right_foot           13.101     13.202     13.303\n";

// The real frame as --lines shows it: its 42 texts, single spaces between them.
const char kTextsLine[] =
    "0.101 0.202 0.303 1.101 1.202 1.303 2.101 2.202 2.303 3.101 3.202 3.303 4.101 4.202 4.303 "
    "5.101 5.202 5.303 6.101 6.202 6.303 7.101 7.202 7.303 8.101 8.202 8.303 9.101 9.202 9.303 "
    "10.101 10.202 10.303 11.101 11.202 11.303 12.101 12.202 12.303 13.101 13.202 13.303\n";

const char kJsonLine[] =
    "{\"head\": [0.101, 0.202, 0.303], \"torso\": [1.101, 1.202, 1.303], "
    "\"left_shoulder\": [2.101, 2.202, 2.303], \"right_shoulder\": [3.101, 3.202, 3.303], "
    "\"left_elbow\": [4.101, 4.202, 4.303], \"right_elbow\": [5.101, 5.202, 5.303], "
    "\"left_hand\": [6.101, 6.202, 6.303], \"right_hand\": [7.101, 7.202, 7.303], "
    "\"left_hip\": [8.101, 8.202, 8.303], \"right_hip\": [9.101, 9.202, 9.303], "
    "\"left_knee\": [10.101, 10.202, 10.303], \"right_knee\": [11.101, 11.202, 11.303], "
    "\"left_foot\": [12.101, 12.202, 12.303], \"right_foot\": [13.101, 13.202, 13.303]}\n";

// One run of the client that must succeed: its arguments and its whole output.
struct ClientRunCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
};

PRINT_ROW_AS_ITS_NAME(ClientRunCase)

class RealServer : public ::testing::TestWithParam<ClientRunCase> {};

TEST_P(RealServer, ShowsItsFrames) {
  const ClientRunCase& c = GetParam();
  ServerProcess server({JOINT_SERVER_PATH});
  ASSERT_TRUE(await_listener(server, kStartLimit));
  const ClientRun run = run_client(c.args);
  EXPECT_EQ(run.status, kDone) << run.err;
  EXPECT_EQ(run.out, lines(c.out));
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Client, RealServer,
    ::testing::Values(ClientRunCase{"Table", {}, kTable},
                      ClientRunCase{"HostAndPort", {"localhost", "1433"}, kTable},
                      ClientRunCase{"Json",
                                    {"--json", "--count", "3"},
                                    std::string(kJsonLine) + kJsonLine + kJsonLine},
                      ClientRunCase{"Lines",
                                    {"--lines", "--count", "3"},
                                    std::string(kTextsLine) + kTextsLine + kTextsLine},
                      ClientRunCase{"Check",
                                    {"--check", "--count", "50", "--rate", "1000"},
                                    "50 frames from 127.0.0.1:1433, every slot well-formed\n"},
                      // No wait after the last frame is no time limit on the run.
                      ClientRunCase{"CheckWithoutQuiet",
                                    {"--check", "--quiet", "0"},
                                    "1 frame from 127.0.0.1:1433, every slot well-formed\n"}),
    CaseName());

// The real frame with the 8 bytes of one slot, that of left_knee's x or y, replaced.
std::string frame_with_slot(int axis, const char (&slot)[9]) {
  std::string frame = kFrame;
  frame.replace(240 + 8 * static_cast<size_t>(axis), 8, slot, 8);
  return frame;
}

// A frame whose left_knee's y, at byte 251, is not a digit.
std::string frame_with_a_bad_slot() { return frame_with_slot(1, "10.x02,\0"); }

// One run of the client against a fake server that breaks a rule, or against none.
struct FakeServerCase {
  const char* name;
  std::vector<std::string> replies;  // what the fake server sends; nothing listens when empty
  Then then;
  std::vector<std::string> args;
  int status;
  std::string err_start;
};

PRINT_ROW_AS_ITS_NAME(FakeServerCase)

class BrokenServer : public ::testing::TestWithParam<FakeServerCase> {};

TEST_P(BrokenServer, IsReportedWithItsOwnStatus) {
  const FakeServerCase& c = GetParam();
  std::unique_ptr<FakeServerOn1433> fake;
  if (!c.replies.empty()) {
    fake = std::make_unique<FakeServerOn1433>(c.replies, c.then);
    ASSERT_TRUE(fake->listening());
  }
  const ClientRun run = run_client(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  const std::string expected = lines(c.err_start);
  EXPECT_EQ(run.err.substr(0, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Client, BrokenServer,
    ::testing::Values(
        FakeServerCase{"NoServer",
                       {},
                       Then::kClose,
                       {},
                       kNoServer,
                       "joint_client: no server at 127.0.0.1:1433 (connect() error "},
        FakeServerCase{"NoServerAfterWaiting",
                       {},
                       Then::kClose,
                       {"--wait", "0.3"},
                       kNoServer,
                       "joint_client: no server at 127.0.0.1:1433 after 0.3 s of trying (connect() "
                       "error "},
        // A server on 127.0.0.1:1433 that the client must not reach.
        FakeServerCase{"NoServerAtTheHostAsked",
                       {kFrame},
                       Then::kWaitForTheClient,
                       {"127.0.0.2"},
                       kNoServer,
                       "joint_client: no server at 127.0.0.2:1433 (connect() error "},
        FakeServerCase{"NoServerAtThePortAsked",
                       {kFrame},
                       Then::kWaitForTheClient,
                       {"127.0.0.1", "1"},
                       kNoServer,
                       "joint_client: no server at 127.0.0.1:1 (connect() error "},
        FakeServerCase{"EndsBeforeItsFirstByte",
                       {""},
                       Then::kClose,
                       {},
                       kEndedAtStart,
                       "joint_client: the connection ended before its first byte: the server may "
                       "be serving another client, or restarting\n"},
        FakeServerCase{"EndsInTheMiddleOfAFrame",
                       {kFrame.substr(0, 120)},
                       Then::kClose,
                       {},
                       kCutShort,
                       "joint_client: the connection ended in frame 1 after 120 of 336 bytes\n"},
        FakeServerCase{"EndsBetweenFrames",
                       {kFrame},
                       Then::kClose,
                       {"--count", "2"},
                       kCutShort,
                       "joint_client: the connection ended in frame 2 after 0 of 336 bytes\n"},
        FakeServerCase{"MalformedSlot",
                       {kFrame, frame_with_a_bad_slot()},
                       Then::kWaitForTheClient,
                       {"--check", "--count", "2"},
                       kMalformedSlot,
                       "joint_client: frame 2, joint left_knee, axis y, byte 251 of the frame: a "
                       "decimal that is not a digit (slot \"10.x02,\\0\")\n"},
        FakeServerCase{"SixCharactersWithoutAComma",
                       {frame_with_slot(0, "10.101\0\0")},
                       Then::kWaitForTheClient,
                       {"--check"},
                       kMalformedSlot,
                       "joint_client: frame 1, joint left_knee, axis x, byte 246 of the frame: no "
                       "comma after the decimals (slot \"10.101\\0\\0\")\n"},
        // What C libraries' printf writes for a NaN with its sign bit set.
        FakeServerCase{"SignedNaNIsWellFormed",
                       {frame_with_slot(1, "-nan,\0\0\0")},
                       Then::kWaitForTheClient,
                       {"--check"},
                       kDone,
                       ""},
        FakeServerCase{"SilentInTheMiddleOfAFrame",
                       {kFrame.substr(0, 100)},
                       Then::kWaitForTheClient,
                       {"--timeout", "0.5"},
                       kSilent,
                       "joint_client: no data for 0.5 s in frame 1 after 100 of 336 bytes\n"},
        FakeServerCase{"TwoFramesAtConnect",
                       {kFrame + kFrame},
                       Then::kWaitForTheClient,
                       {"--check", "--count", "1"},
                       kUnasked,
                       "joint_client: 336 bytes came unasked: more than the 1 frame asked for\n"},
        FakeServerCase{"StrayBytesAfterAFrame",
                       {kFrame + "xy", kFrame},
                       Then::kWaitForTheClient,
                       {"--check", "--count", "2"},
                       kUnasked,
                       "joint_client: 2 bytes came unasked: more than the 1 frame asked for\n"},
        FakeServerCase{"StrayBytesWithinTheQuietTime",
                       {kFrame, kFrame},
                       Then::kSendStrayBytesLater,
                       {"--check", "--count", "2", "--quiet", "2"},
                       kUnasked,
                       "joint_client: 2 bytes came unasked: more than the 2 frames asked for\n"},
        // The count stops at a mebibyte, and says so.
        FakeServerCase{"FloodOfUnaskedBytes",
                       {kFrame + std::string(std::size_t{2} << 20U, 'x')},
                       Then::kWaitForTheClient,
                       {"--check"},
                       kUnasked,
                       "joint_client: at least 1048576 bytes came unasked: more than the 1 frame "
                       "asked for\n"}),
    CaseName());

// The real frame with head's values replaced: 1e10 and -123456.5 lose their point,
// 123456.75 only its decimals.
std::string frame_with_cut_values() {
  std::string frame = kFrame;
  frame.replace(0, 24,
                std::string("1000000\0"
                            "-123456\0"
                            "123456.\0",
                            24));
  return frame;
}

// Head's line of the table and of the JSON for frame_with_cut_values().
std::string table_with_cut_values() {
  std::string table = kTable;
  table.replace(table.find("head  "), 49, "head             1000000... -123456...    123456.");
  return table;
}
std::string json_with_cut_values() {
  std::string json = kJsonLine;
  json.replace(json.find("0.101, 0.202, 0.303"), 19, "null, null, 123456");
  return json;
}

class CutValues : public ::testing::TestWithParam<ClientRunCase> {};

TEST_P(CutValues, ShowBeforeTheirPointAsUnknown) {
  const ClientRunCase& c = GetParam();
  const FakeServerOn1433 fake({frame_with_cut_values()}, Then::kWaitForTheClient);
  ASSERT_TRUE(fake.listening());
  const ClientRun run = run_client(c.args);
  EXPECT_EQ(run.status, kDone) << run.err;
  EXPECT_EQ(run.out, lines(c.out));
}

INSTANTIATE_TEST_SUITE_P(Client, CutValues,
                         ::testing::Values(ClientRunCase{"Table", {}, table_with_cut_values()},
                                           ClientRunCase{
                                               "Json", {"--json"}, json_with_cut_values()}),
                         CaseName());

TEST(Client, GivesUpOnAServerBusyWithAnotherClient) {
  ServerProcess server({JOINT_SERVER_PATH});
  const Socket first = connect_to_server(server, kStartLimit);
  ASSERT_TRUE(first.valid());
  ClientRun run;
  const auto took = time_of([&] { run = run_client({"--timeout", "0.5"}); });
  EXPECT_GE(took, milliseconds(500));
  EXPECT_LT(took.count(), kHalfSecondTimeoutBound.count()) << "ms, for --timeout 0.5";
  EXPECT_EQ(run.status, kSilent);
  EXPECT_EQ(run.err, lines("joint_client: no data for 0.5 s in frame 1 after 0 of 336 bytes (a "
                           "server serves one client at a time)\n"));
}

// The texts of a frame's slots, as --lines shows them: up to the first zero byte, without the
// comma, single spaces between them.
std::string texts_line(const std::string& frame) {
  std::string line;
  for (std::size_t at = 0; at < frame.size(); at += 8) {
    std::string text = frame.substr(at, 8);
    text = text.substr(0, text.find('\0'));
    if (!text.empty() && text.back() == ',') text.pop_back();
    line += (at > 0 ? " " : "") + text;
  }
  return line + "\n";
}

TEST(Lines, ShowEachSlotsTextAsItCame) {
  // Every kind of text a server sends, in head's, torso's and left_shoulder's slots.
  std::string frame = kFrame;
  frame.replace(0, 72,
                std::string("nan,\0\0\0\0"
                            "-nan,\0\0\0"
                            "inf,\0\0\0\0"
                            "-inf,\0\0\0"
                            "-0.000,\0"
                            "1000000\0"
                            "-100000\0"
                            "123456.\0"
                            "-12.345\0",
                            72));
  const FakeServerOn1433 fake({frame}, Then::kWaitForTheClient);
  ASSERT_TRUE(fake.listening());
  const ClientRun run = run_client({"--lines"});
  EXPECT_EQ(run.status, kDone) << run.err;
  EXPECT_EQ(run.out,
            lines("nan -nan inf -inf -0.000 1000000 -100000 123456. -12.345 3.101 3.202 3.303 "
                  "4.101 4.202 4.303 5.101 5.202 5.303 6.101 6.202 6.303 7.101 7.202 7.303 8.101 "
                  "8.202 8.303 9.101 9.202 9.303 10.101 10.202 10.303 11.101 11.202 11.303 12.101 "
                  "12.202 12.303 13.101 13.202 13.303\n"));
  EXPECT_EQ(run.err, "");
}

TEST(Lines, AMalformedSlotEndsTheRunWithNoLineForItsFrame) {
  const FakeServerOn1433 fake({kFrame, frame_with_a_bad_slot(), kFrame}, Then::kWaitForTheClient);
  ASSERT_TRUE(fake.listening());
  const ClientRun run = run_client({"--lines", "--count", "3"});
  EXPECT_EQ(run.status, kMalformedSlot);
  EXPECT_EQ(run.out, lines(kTextsLine));
  EXPECT_EQ(run.err, lines("joint_client: frame 2, joint left_knee, axis y, byte 251 of the "
                           "frame: a decimal that is not a digit (slot \"10.x02,\\0\")\n"));
}

TEST(Lines, AreWrittenEachAsItsFrameComes) {
  const FakeServerOn1433 fake({kFrame}, Then::kWaitForTheClient);
  ASSERT_TRUE(fake.listening());
  ChildProcess client(with_args(client_command, {"--lines", "--count", "2", "--timeout", "60"}));
  EXPECT_TRUE(eventually(kReadLimit, [&] { return client.standard_output() == lines(kTextsLine); }))
      << client.standard_output();
  EXPECT_TRUE(client.running());
}

TEST(Client, WritesEachFrameAsItComes) {
  // A consumer reading the output sees frame 1 while the client still waits for frame 2.
  const FakeServerOn1433 fake({kFrame}, Then::kWaitForTheClient);
  ASSERT_TRUE(fake.listening());
  ChildProcess client(with_args(client_command, {"--count", "2", "--timeout", "60"}));
  EXPECT_TRUE(eventually(kReadLimit, [&] { return client.standard_output() == lines(kTable); }))
      << client.standard_output();
  EXPECT_TRUE(client.running());
}

TEST(Client, TimeoutCoversAConnectThatNoServerAnswers) {
  // A full accept queue: the system drops further connects unanswered, and a blocking connect
  // would wait minutes for its retries to run out.
  const Socket listener = listener_on_port_1433(0);
  ASSERT_TRUE(listener.valid());
  const Socket queued = connect_once();
  ASSERT_TRUE(queued.valid());
  ClientRun run;
  const auto took = time_of([&] { run = run_client({"--timeout", "0.5"}); });
  EXPECT_EQ(run.status, kNoServer) << run.err;
  const std::string expected =
      "joint_client: no answer from 127.0.0.1:1433 within the timeout (connect() error ";
  EXPECT_EQ(run.err.substr(0, expected.size()), expected);
  EXPECT_GE(took, milliseconds(500));
  EXPECT_LT(took.count(), kHalfSecondTimeoutBound.count()) << "ms, for --timeout 0.5";
}

TEST(Client, WaitsForAServerThatStartsLate) {
  ChildProcess client(with_args(client_command, {"--wait", "60"}));
  std::this_thread::sleep_for(milliseconds(1500));
  ServerProcess server({JOINT_SERVER_PATH});
  const ClientRun run = result_of(client);
  EXPECT_EQ(run.status, kDone) << run.err;
  EXPECT_EQ(run.out, lines(kTable));
}

TEST(Client, TellsAQueueDroppedByAServerThatEnded) {
  // As when the client served before it leaves: the server ends, and the system resets the
  // connections still queued on its port.
  Socket listener = listener_on_port_1433(1);
  ASSERT_TRUE(listener.valid());
  ChildProcess client(client_command);
  ASSERT_TRUE(connection_waits(listener, kStartLimit));
  listener.close();
  const ClientRun run = result_of(client);
  // Reset while the client still checks its connect, or after: either way what it reports.
  EXPECT_EQ(run.status, kEndedAtStart) << run.err;
  EXPECT_TRUE(run.err == lines("joint_client: the connection ended before its first byte: the "
                               "server may be serving another client, or restarting\n") ||
              run.err.find("was reset while connecting") != std::string::npos)
      << run.err;
}

TEST(Client, TellsAResetWhileConnecting) {
  if (fail_call_env.empty()) GTEST_SKIP() << "no way to inject failures into this client";
  std::vector<std::string> command(client_command);
  if (!fail_call_program.empty()) command.back() = fail_call_program;
  const std::string code = newline == "\n" ? "104" : "10054";  // ECONNRESET, WSAECONNRESET
  std::vector<std::string> env(fail_call_env);
  env.insert(env.end(), {"FAIL_CALL=connect", "FAIL_CODE=" + code});
  const ClientRun run = run_client({}, command, env);
  EXPECT_EQ(run.status, kEndedAtStart) << run.err;
  EXPECT_EQ(run.err, lines("joint_client: the connection to 127.0.0.1:1433 was reset while "
                           "connecting (connect() error " +
                           code + "): the server may be serving another client, or restarting\n"));
}

// A run whose options make it last: the least time it may take, which no slow machine can
// make it miss.
struct SlowRunCase {
  const char* name;
  bool real_server;  // or none at all
  std::vector<std::string> args;
  int status;
  milliseconds at_least;
};

PRINT_ROW_AS_ITS_NAME(SlowRunCase)

class SlowRun : public ::testing::TestWithParam<SlowRunCase> {};

TEST_P(SlowRun, TakesTheTimeItsOptionsAskFor) {
  const SlowRunCase& c = GetParam();
  std::unique_ptr<ServerProcess> server;
  if (c.real_server) {
    server = std::make_unique<ServerProcess>(std::vector<std::string>{JOINT_SERVER_PATH});
    ASSERT_TRUE(await_listener(*server, kStartLimit));
  }
  ClientRun run;
  const auto took = time_of([&] { run = run_client(c.args); });
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_GE(took, c.at_least);
}

INSTANTIATE_TEST_SUITE_P(
    Client, SlowRun,
    ::testing::Values(
        // The 4 requests after the first frame are due at 0.5, 1, 1.5 and 2 s.
        SlowRunCase{"RateSpacesTheRequests",
                    true,
                    {"--check", "--count", "5", "--rate", "2"},
                    kDone,
                    milliseconds(2000)},
        SlowRunCase{"QuietWaitsAfterTheLastFrame",
                    true,
                    {"--check", "--quiet", "1.5"},
                    kDone,
                    milliseconds(1500)},
        SlowRunCase{
            "WaitKeepsTryingToConnect", false, {"--wait", "1"}, kNoServer, milliseconds(1000)}),
    CaseName());

// A run whose standard output fails, as redirected by sh.
struct LostOutputCase {
  const char* name;
  const char* redirection;  // "PIPE" stands for a pipe whose reading end is closed
  std::vector<std::string> args;
};

PRINT_ROW_AS_ITS_NAME(LostOutputCase)

class LostOutput : public ::testing::TestWithParam<LostOutputCase> {};

TEST_P(LostOutput, IsReportedWithItsOwnStatus) {
  const LostOutputCase& c = GetParam();
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);
  // A number sh can name, inherited by the client: F_DUPFD leaves close-on-exec off.
  const int no_reader =
      fcntl(pipe_ends[1], F_DUPFD, 3);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  close(pipe_ends[1]);
  ASSERT_TRUE(no_reader >= 3 && no_reader <= 9) << "no descriptor below 10 is free";
  std::string redirection = c.redirection;
  if (const size_t at = redirection.find("PIPE"); at != std::string::npos) {
    redirection.replace(at, 4, std::to_string(no_reader));
  }

  FakeServerOn1433 fake({kFrame, kFrame, kFrame}, Then::kWaitForTheClient);
  ASSERT_TRUE(fake.listening());
  const ClientRun run = run_client_into(redirection, c.args);
  close(no_reader);
  EXPECT_EQ(run.status, kOutputLost) << run.err;
  const std::string expected = "joint_client: cannot write the output: ";
  EXPECT_EQ(run.err.substr(0, expected.size()), expected);
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  fake.finish();
  EXPECT_EQ(fake.extra_bytes(), 0U) << "the output went to the server";
}

INSTANTIATE_TEST_SUITE_P(
    Client, LostOutput,
    ::testing::Values(LostOutputCase{"TableOnAFullDisk", ">/dev/full", {"--count", "3"}},
                      LostOutputCase{"JsonOnAFullDisk", ">/dev/full", {"--json"}},
                      LostOutputCase{"CheckOnAFullDisk", ">/dev/full", {"--check"}},
                      LostOutputCase{"HelpOnAFullDisk", ">/dev/full", {"--help"}},
                      LostOutputCase{"TableIntoAPipeNobodyReads", ">&PIPE", {}},
                      // The socket must not take the closed output's number.
                      LostOutputCase{"TableWithTheOutputClosed", ">&-", {"--count", "3"}}),
    CaseName());

// One command line the client must refuse.
struct BadArgumentsCase {
  const char* name;
  std::vector<std::string> args;
  std::string says;  // part of the one line, or "" where the status and shape are enough
};

// The names of the motion table's motions that the check knows, as a refusal lists them.
std::string checked_motions() {
  std::string names;
  for (const stream::Motion& motion : stream::motions()) {
    if (motion.checked) names += (names.empty() ? "" : ", ") + std::string(motion.name);
  }
  return names;
}

PRINT_ROW_AS_ITS_NAME(BadArgumentsCase)

class BadArguments : public ::testing::TestWithParam<BadArgumentsCase> {};

TEST_P(BadArguments, AreRefusedInOneLine) {
  const BadArgumentsCase& c = GetParam();
  const ClientRun run = run_client(c.args);
  EXPECT_EQ(run.status, kBadArgument);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("joint_client: ", 0), 0U) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_NE(run.err.find(lines(c.says)), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Client, BadArguments,
    ::testing::Values(
        BadArgumentsCase{"CountWithoutValue", {"--count"}, "--count needs a value"},
        BadArgumentsCase{"CountZero", {"--count", "0"}, ""},
        BadArgumentsCase{"CountNotANumber", {"--count", "2x"}, ""},
        BadArgumentsCase{"CountOverflowing", {"--count", "99999999999999999999"}, ""},
        BadArgumentsCase{"RateNegative", {"--rate", "-1"}, ""},
        BadArgumentsCase{"RateInfinite", {"--rate", "inf"}, ""},
        BadArgumentsCase{"RateNaN", {"--rate", "nan"}, ""},
        BadArgumentsCase{"RateOfThirtyYears",
                         {"--rate", "1e-9"},
                         "--rate must be a number from 0.001 to 1000000, not '1e-9'"},
        BadArgumentsCase{"RateThatOverflowed", {"--rate", "1e-10"}, ""},
        BadArgumentsCase{"RateTooHigh", {"--rate", "2e6"}, ""},
        BadArgumentsCase{"TimeoutZero", {"--timeout", "0"}, ""},
        BadArgumentsCase{"TimeoutThatOverflowed",
                         {"--timeout", "1e20"},
                         "--timeout must be a number from 0.001 to 86400, not '1e20'"},
        BadArgumentsCase{"TimeoutBelowAMillisecond", {"--timeout", "1e-7"}, ""},
        BadArgumentsCase{"QuietNegative", {"--quiet", "-1"}, ""},
        BadArgumentsCase{
            "WaitNegative", {"--wait", "-1"}, "--wait must be a number from 0 to 86400"},
        BadArgumentsCase{
            "QuietTooLong", {"--quiet", "61"}, "--quiet must be a number from 0 to 60, not '61'"},
        BadArgumentsCase{"UnknownOption", {"--bogus"}, "unknown option"},
        // An option is its whole name, its value the next argument: nothing else is taken.
        BadArgumentsCase{"ValueAfterAnEqualsSign", {"--count=3"}, "unknown option '--count=3'"},
        BadArgumentsCase{"AbbreviatedOption", {"--cou", "3"}, "unknown option '--cou'"},
        BadArgumentsCase{"NewlineInAValue", {"--count", "1\n2"}, "not '1\\n2'"},
        BadArgumentsCase{"PortZero", {"127.0.0.1", "0"}, ""},
        BadArgumentsCase{"PortTooHigh", {"127.0.0.1", "70000"}, ""},
        BadArgumentsCase{"PortNegative",
                         {"127.0.0.1", "-1"},
                         "the port must be a whole number from 1 to 65535, not '-1'"},
        BadArgumentsCase{
            "TooManyArguments", {"host", "1433", "extra"}, "too many arguments: 'extra'"},
        BadArgumentsCase{"MotionWithoutCheck", {"--motion", "circle"}, "--motion needs --check"},
        BadArgumentsCase{"UnknownMotion",
                         {"--check", "--motion", "spin"},
                         "--motion must be one of " + checked_motions() + ", not 'spin'"},
        BadArgumentsCase{"PushWithRate", {"--push", "--rate", "30"}, "--push sends none"},
        BadArgumentsCase{"LinesAndJson",
                         {"--lines", "--json"},
                         "joint_client: --check, --json and --lines are ways to show frames; give "
                         "one of them, not '--json' too (see --help)\n"},
        BadArgumentsCase{"CheckAndLines",
                         {"--check", "--lines"},
                         "joint_client: --check, --json and --lines are ways to show frames; give "
                         "one of them, not '--lines' too (see --help)\n"},
        BadArgumentsCase{
            "MotionWithLines", {"--lines", "--motion", "circle"}, "--motion needs --check"},
        // A whole number is decimal digits alone, a fraction digits with one point: no sign,
        // space, exponent or hex, on both systems alike.
        BadArgumentsCase{"CountWithASign",
                         {"--count", "+3"},
                         "joint_client: --count must be a whole number from 1 to 1000000000, not "
                         "'+3' (see --help)\n"},
        BadArgumentsCase{"CountAfterASpace",
                         {"--count", " 3"},
                         "joint_client: --count must be a whole number from 1 to 1000000000, not "
                         "' 3' (see --help)\n"},
        BadArgumentsCase{"CountBeforeASpace",
                         {"--count", "3 "},
                         "joint_client: --count must be a whole number from 1 to 1000000000, not "
                         "'3 ' (see --help)\n"},
        BadArgumentsCase{"CountWithAnExponent",
                         {"--count", "1e3"},
                         "joint_client: --count must be a whole number from 1 to 1000000000, not "
                         "'1e3' (see --help)\n"},
        BadArgumentsCase{"CountInHex",
                         {"--count", "0x10"},
                         "joint_client: --count must be a whole number from 1 to 1000000000, not "
                         "'0x10' (see --help)\n"},
        BadArgumentsCase{"RateZero",
                         {"--rate", "0"},
                         "joint_client: --rate must be a number from 0.001 to 1000000, not '0' "
                         "(see --help)\n"},
        BadArgumentsCase{"RateWithAnExponent",
                         {"--rate", "1e3"},
                         "joint_client: --rate must be a number from 0.001 to 1000000, not '1e3' "
                         "(see --help)\n"},
        BadArgumentsCase{"RateWithASign",
                         {"--rate", "+30"},
                         "joint_client: --rate must be a number from 0.001 to 1000000, not '+30' "
                         "(see --help)\n"},
        BadArgumentsCase{"RateInHex",
                         {"--rate", "0x1p3"},
                         "joint_client: --rate must be a number from 0.001 to 1000000, not "
                         "'0x1p3' (see --help)\n"},
        BadArgumentsCase{"RateWithoutDigitsBeforeItsPoint",
                         {"--rate", ".5"},
                         "joint_client: --rate must be a number from 0.001 to 1000000, not '.5' "
                         "(see --help)\n"},
        BadArgumentsCase{"RateWithoutDigitsAfterItsPoint",
                         {"--rate", "30."},
                         "joint_client: --rate must be a number from 0.001 to 1000000, not '30.' "
                         "(see --help)\n"},
        BadArgumentsCase{"TimeoutInHex",
                         {"--timeout", "0x10"},
                         "joint_client: --timeout must be a number from 0.001 to 86400, not "
                         "'0x10' (see --help)\n"},
        BadArgumentsCase{"WaitAfterASpace",
                         {"--wait", " 1"},
                         "joint_client: --wait must be a number from 0 to 86400, not ' 1' (see "
                         "--help)\n"},
        BadArgumentsCase{"QuietWithASign",
                         {"--check", "--quiet", "+1"},
                         "joint_client: --quiet must be a number from 0 to 60, not '+1' (see "
                         "--help)\n"},
        BadArgumentsCase{"PortWithASign",
                         {"127.0.0.1", "+80"},
                         "joint_client: the port must be a whole number from 1 to 65535, not "
                         "'+80' (see --help)\n"},
        BadArgumentsCase{"PortAfterASpace",
                         {"127.0.0.1", " 80"},
                         "joint_client: the port must be a whole number from 1 to 65535, not "
                         "' 80' (see --help)\n"},
        BadArgumentsCase{"PortInHex",
                         {"127.0.0.1", "0x50"},
                         "joint_client: the port must be a whole number from 1 to 65535, not "
                         "'0x50' (see --help)\n"}),
    CaseName());

TEST(Client, ExplainsItself) {
  const ClientRun help = run_client({"--help"});
  EXPECT_EQ(help.status, kDone);
  EXPECT_EQ(help.out.rfind("usage: joint_client", 0), 0U);
  EXPECT_NE(help.out.find("--check"), std::string::npos);
}

// Text with its line endings as on Linux, and every run of spaces and line breaks as one space.
std::string flat(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r';
    if (!space) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

// Every option in the table the client reads has its part of the help, and is read as
// itself: a flag leaves the next argument to what follows, a value that is empty is refused
// naming the option, and the range the refusal gives is the one the help gives.
TEST(Client, ExplainsEveryOptionItReads) {
  const ClientRun help = run_client({"--help"});
  ASSERT_EQ(help.status, kDone);
  std::string text = help.out;
  for (std::size_t at = 0; (at = text.find('\r', at)) != std::string::npos;) text.erase(at, 1);
  std::size_t listed = 0;
  for (std::size_t at = 0; (at = text.find("\n  --", at)) != std::string::npos; ++at) ++listed;
  EXPECT_EQ(listed, client::option_table().size()) << "options in the help, against the table";
  for (const auto& row : client::option_table()) {
    SCOPED_TRACE(row.name);
    const std::string argument = row.forms.front().argument;
    const std::string head =
        std::string("\n  ") + row.name + (row.takes_value() ? " " + argument : "");
    std::size_t at = text.find(head + " ");
    if (at == std::string::npos) at = text.find(head + "\n");
    ASSERT_NE(at, std::string::npos) << "not in the help";
    // Its part: up to the next option, or the paragraph's end.
    const std::size_t end = std::min(text.find("\n  --", at + 1), text.find("\n\n", at + 1));
    const std::string part = flat(text.substr(at, end - at));
    const std::string name = row.name;
    if (name == "--help" || name == "--version") continue;  // tested on their own
    if (!row.takes_value()) {
      const ClientRun run = run_client({row.name, "127.0.0.1", "0"});
      EXPECT_EQ(run.status, kBadArgument);
      EXPECT_NE(run.err.find("the port must be a whole number from 1 to 65535, not '0'"),
                std::string::npos)
          << run.err;
      continue;
    }
    const ClientRun run = run_client({row.name, ""});
    EXPECT_EQ(run.status, kBadArgument) << run.err;
    EXPECT_EQ(run.err.rfind("joint_client: " + name + " ", 0), 0U) << run.err;
    // A number's range, as its refusal gives it, is the one its help gives.
    const std::size_t from = run.err.find(" from ");
    if (row.low < row.high) {
      ASSERT_NE(from, std::string::npos) << run.err;
      const std::string range = run.err.substr(from + 6, run.err.find(", not ") - from - 6);
      EXPECT_NE(part.find("(" + range), std::string::npos) << range << " in " << part;
    }
    // And the names it takes are the ones the help gives.
    const std::size_t one_of = run.err.find(" must be one of ");
    if (one_of != std::string::npos) {
      const std::string names = run.err.substr(one_of + 16, run.err.find(", not ") - one_of - 16);
      for (std::size_t first = 0; first < names.size();) {
        const std::size_t until = std::min(names.find(", ", first), names.size());
        const std::string taken = names.substr(first, until - first);
        EXPECT_NE(part.find(taken), std::string::npos) << taken << " in " << part;
        first = until + 2;
      }
    }
  }
}

TEST(Client, NamesItsVersion) {
  const ClientRun run = run_client({"--version"});
  EXPECT_EQ(run.status, kDone);
  EXPECT_EQ(run.out, lines("joint_client " JOINT_VERSION "\n"));
}

TEST(Client, WorksWithASocketNumberedAbove1024) {
  if (newline != "\n") GTEST_SKIP() << "a Windows socket is a handle, not a small number";
  // The client inherits every descriptor below 1100, so its own socket comes after them.
  constexpr int kTaken = 1100;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit before = limit;
  if (limit.rlim_cur < kTaken + 16) {
    if (limit.rlim_max < kTaken + 16)
      GTEST_SKIP() << "descriptors are limited to " << limit.rlim_max;
    limit.rlim_cur = kTaken + 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  ServerProcess server({JOINT_SERVER_PATH});
  ASSERT_TRUE(await_listener(server, kStartLimit));

  const int null = open("/dev/null", O_RDONLY);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  ASSERT_GE(null, 0);
  std::vector<int> fillers;
  bool gap = false;
  for (int fd = 3; fd < kTaken; ++fd) {
    const int flags = fcntl(fd, F_GETFD);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    if (flags < 0 && dup2(null, fd) == fd) fillers.push_back(fd);
    gap = gap || (flags >= 0 && (flags & FD_CLOEXEC) != 0);  // closed in the client
  }
  const ClientRun run = gap ? ClientRun{} : run_client({});
  for (const int fd : fillers) close(fd);
  close(null);
  setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_FALSE(gap) << "a descriptor of the test's own would leave the client a low number";
  EXPECT_EQ(run.status, kDone) << run.err;
  EXPECT_EQ(run.out, kTable);
}

// A joint_player beside the client, on loopback at a port it picks.
class Player {
 public:
  explicit Player(const std::vector<std::string>& args)
      : process_(on_a_port_of_its_own({JOINT_PLAYER_PATH}, args)),
        port_(await_announced_port(process_, kStartLimit)) {}
  [[nodiscard]] bool listening() const { return port_ > 0; }
  // The client's last arguments, to reach it.
  [[nodiscard]] std::vector<std::string> address() const {
    return {"127.0.0.1", std::to_string(port_)};
  }
  [[nodiscard]] int port() const { return port_; }
  // Whether text comes to stand in the player's log (without --quiet) within limit.
  [[nodiscard]] bool logs(const std::string& text, milliseconds limit) const {
    return eventually(limit,
                      [&] { return process_.standard_error().find(text) != std::string::npos; });
  }

 private:
  ChildProcess process_;
  int port_;
};

std::vector<std::string> joined(std::vector<std::string> args, const Player& player) {
  const std::vector<std::string> address = player.address();
  args.insert(args.end(), address.begin(), address.end());
  return args;
}

// A file of the case's own in the temporary folder, named after what it holds.
class CaseFile : public TempFile {
 public:
  explicit CaseFile(const std::string& name)
      : TempFile("client_test_" + name, "", testing::TempDir()) {
    if (path().empty()) ADD_FAILURE() << "no temporary file for " << name;
  }
};

// The frames a recording holds after its header, each behind its 8-byte time.
std::vector<std::string> recorded_frames(const std::string& bytes) {
  std::vector<std::string> frames;
  for (std::size_t at = 16; at + 344 <= bytes.size(); at += 344) {
    frames.push_back(bytes.substr(at + 8, 336));
  }
  return frames;
}
std::uint64_t recorded_time(const std::string& bytes, std::size_t frame) {
  std::uint64_t time = 0;
  for (int i = 7; i >= 0; --i) {
    time = (time << 8U) | static_cast<unsigned char>(bytes[16 + frame * 344 + i]);
  }
  return time;
}

TEST(Recording, ReplayedItSendsTheRecordedBytes) {
  const CaseFile first_file("first");
  const CaseFile second_file("second");
  const std::string& first = first_file.path();
  const std::string& second = second_file.path();
  const Player source({"--motion", "circle", "--push", "200"});
  ASSERT_TRUE(source.listening());
  const ClientRun record =
      run_client(joined({"--push", "--count", "100", "--record", first}, source));
  ASSERT_EQ(record.status, kDone) << record.err;
  const std::string bytes = file_bytes(first);
  ASSERT_EQ(bytes.size(), 16U + 100 * 344);
  EXPECT_EQ(bytes.substr(0, 16), kRecordingHeader);
  const std::vector<std::string> frames = recorded_frames(bytes);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    EXPECT_EQ(frames[n], expected_circle_frame(n)) << "frame " << n;
    if (n > 0) {
      EXPECT_GE(recorded_time(bytes, n), recorded_time(bytes, n - 1)) << n;
    }
  }
  // Times are microseconds from the client's connect: the last of 100 frames pushed at 200 Hz
  // leaves 495 ms after the player accepted. The client's connect may return after that
  // accept, by a moment, or by tens of milliseconds on a busy machine under Wine: half the
  // span is the bound, which a count of frames or of milliseconds would miss.
  EXPECT_GE(recorded_time(bytes, 99), 99U * 5000 / 2)
      << "microseconds from the connect to the last of 100 frames pushed at 200 Hz";

  // Replayed, it is the same bytes on the wire, and recorded again, the same frames.
  const Player replay({"--replay", first});
  ASSERT_TRUE(replay.listening());
  {
    const Socket raw = connect_once(0, replay.port());
    send_bytes(raw.fd(), std::string(99, 'r'));
    std::string expected;
    for (const std::string& frame : frames) expected += frame;
    EXPECT_EQ(read_bytes(raw.fd(), expected.size() + 1, kReadLimit), expected);
  }
  const ClientRun again = run_client(joined({"--count", "100", "--record", second}, replay));
  ASSERT_EQ(again.status, kDone) << again.err;
  EXPECT_EQ(recorded_frames(file_bytes(second)), frames);
}

TEST(Recording, AFrameCutShortIsLeftOut) {
  const CaseFile file("cut");
  const std::string& path = file.path();
  const FakeServerOn1433 fake({kFrame, kFrame.substr(0, 100)}, Then::kClose);
  ASSERT_TRUE(fake.listening());
  const ClientRun run = run_client({"--count", "3", "--record", path});
  EXPECT_EQ(run.status, kCutShort) << run.err;
  const std::string bytes = file_bytes(path);
  ASSERT_EQ(bytes.size(), 16U + 344);
  EXPECT_EQ(recorded_frames(bytes), std::vector<std::string>{kFrame});
}

TEST(Recording, AFileThatCannotBeWrittenEndsTheRunAtOnce) {
  for (const std::string path : {"/nonexistent/capture.jrec", "/dev/full"}) {
    if (path == "/dev/full" && newline != "\n") continue;  // a Linux device
    const ClientRun run = run_client({"--record", path});
    EXPECT_EQ(run.status, kOutputLost) << run.err;
    EXPECT_EQ(run.err.rfind("joint_client: --record cannot write '" + path + "': ", 0), 0U)
        << run.err;
  }
}

// The bytes a --record file held before a run, which a run that keeps nothing leaves.
const std::string kOldRecording = kRecordingHeader + std::string(8, '\0') + kFrame;

// The client run with its files limited to blocks of 512 bytes, and SIGXFSZ ignored so that
// a write past the limit fails with EFBIG, as on a full disk, instead of ending the run. Its
// output goes to the null device, which has no size to limit.
std::vector<std::string> with_file_size_limit(int blocks) {
  return with_args(
      {"/bin/sh", "-c",
       "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + " && exec \"$@\" >/dev/null", "sh"},
      client_command);
}

// How a run with --record ends, and what the file holds after it.
struct RecordingEndCase {
  const char* name;
  std::vector<std::string> player;  // joint_player's options; with none, nothing listens
  std::vector<std::string> args;
  int status;
  std::size_t frames;   // the file's frames, all the player's; 0: the file stays as it was
  std::string err;      // the start of standard error
  int file_blocks = 0;  // a limit on the size of the client's files, or 0 for none
};

PRINT_ROW_AS_ITS_NAME(RecordingEndCase)

class RecordingEnd : public ::testing::TestWithParam<RecordingEndCase> {};

TEST_P(RecordingEnd, KeepsWhatCameOrLeavesTheFileAsItWas) {
  const RecordingEndCase& c = GetParam();
  std::unique_ptr<Player> player;
  std::vector<std::string> address = {"127.0.0.1", "1"};  // where nothing listens
  if (!c.player.empty()) {
    player = std::make_unique<Player>(c.player);
    ASSERT_TRUE(player->listening());
    address = player->address();
  }
  // Over a file there before, and where there was none.
  for (const bool old_file : {true, false}) {
    SCOPED_TRACE(old_file ? "over an old file" : "with no file before");
    const TempFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string path = folder.path("capture.jrec");
    if (old_file) std::ofstream(path, std::ios::binary) << kOldRecording;
    std::vector<std::string> args = with_args(c.args, {"--record", path});
    args.insert(args.end(), address.begin(), address.end());
    const ClientRun run =
        run_client(args, c.file_blocks > 0 ? with_file_size_limit(c.file_blocks) : client_command);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::string err = lines(c.err);
    for (std::size_t at = 0; (at = err.find("PATH")) != std::string::npos;) {
      err.replace(at, 4, path);
    }
    EXPECT_EQ(run.err.substr(0, err.size()), err);
    if (c.frames == 0) {
      EXPECT_EQ(folder.names(),
                old_file ? std::vector<std::string>{"capture.jrec"} : std::vector<std::string>{})
          << "the file named, and no other";
      if (old_file) {
        EXPECT_TRUE(file_bytes(path) == kOldRecording) << file_bytes(path).size() << " bytes";
      }
    } else {
      EXPECT_EQ(folder.names(), std::vector<std::string>{"capture.jrec"});
      const std::string bytes = file_bytes(path);
      EXPECT_EQ(bytes.size(), 16 + 344 * c.frames);
      EXPECT_EQ(bytes.substr(0, 16), kRecordingHeader);
      const std::vector<std::string> frames = recorded_frames(bytes);
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(frames[0], kFrame);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recording, RecordingEnd,
    ::testing::Values(
        RecordingEndCase{"AllFramesCame", {"--quiet"}, {"--count", "3"}, kDone, 3, ""},
        RecordingEndCase{"NoServer",
                         {},
                         {},
                         kNoServer,
                         0,
                         "joint_client: no server at 127.0.0.1:1 (connect() error "},
        RecordingEndCase{"ResetAtConnect",
                         {"--quiet", "--reset-after", "0"},
                         {},
                         kEndedAtStart,
                         0,
                         "joint_client: the connection "},
        RecordingEndCase{"SilentFromTheStart",
                         {"--quiet", "--stall-after", "0"},
                         {"--timeout", "0.5"},
                         kSilent,
                         0,
                         "joint_client: no data for 0.5 s in frame 1 after 0 of 336 bytes"},
        RecordingEndCase{"CutInAFrame",
                         {"--quiet", "--limit-bytes", "500"},
                         {"--count", "3"},
                         kCutShort,
                         1,
                         "joint_client: the connection ended in frame 2 after 164 of 336 bytes\n"},
        RecordingEndCase{"ResetAfterTwoFrames",
                         {"--quiet", "--reset-after", "2"},
                         {"--count", "3"},
                         kCutShort,
                         2,
                         "joint_client: the connection "},
        RecordingEndCase{"TimeoutAfterTwoFrames",
                         {"--quiet", "--stall-after", "2"},
                         {"--count", "3", "--timeout", "0.5"},
                         kSilent,
                         2,
                         "joint_client: no data for 0.5 s in frame 3 after 0 of 336 bytes\n"},
        // The damaged frame is recorded as it came, for a replay to show.
        RecordingEndCase{"MalformedSlot",
                         {"--quiet", "--corrupt-every", "2"},
                         {"--check", "--count", "3"},
                         kMalformedSlot,
                         2,
                         "joint_client: frame 2, joint head, axis x, byte 0 of the frame: "},
        // 1,024 bytes: the header and two frames fit, the third is cut.
        RecordingEndCase{"WriteFailsInAFrame",
                         {"--quiet"},
                         {"--count", "5"},
                         kOutputLost,
                         0,
                         "joint_client: --record: writing 'PATH' failed (",
                         2},
        // 19,968 bytes: the header and 58 frames fill it exactly, and the 59th finds no room.
        RecordingEndCase{"WriteFailsAtAFrameBoundary",
                         {"--quiet"},
                         {"--count", "60"},
                         kOutputLost,
                         0,
                         "joint_client: --record: writing 'PATH' failed (",
                         39}),
    CaseName());

TEST(Recording, AFailedWriteSaysWhy) {
  if (newline != "\n") GTEST_SKIP() << "Wine gives EFBIG a reason of its own (EINVAL's)";
  const Player player({"--quiet"});
  ASSERT_TRUE(player.listening());
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("capture.jrec");
  const ClientRun run =
      run_client(joined({"--count", "5", "--record", path}, player), with_file_size_limit(2));
  EXPECT_EQ(run.status, kOutputLost);
  EXPECT_EQ(run.err, "joint_client: --record: writing '" + path + "' failed (" +
                         std::strerror(EFBIG) + "): the recording is dropped\n");
}

// A stop that the client catches to end its run in order.
struct StopCase {
  const char* name;
  int signal;
  std::vector<std::string> player;  // joint_player's options; with none, nothing listens
  std::vector<std::string> args;
  std::size_t frames;  // at least as many frames recorded; 0: none kept
  std::string err;     // the start of standard error
};

PRINT_ROW_AS_ITS_NAME(StopCase)

class Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stop, EndsTheRunInOrder) {
  const StopCase& c = GetParam();
  if (newline != "\n" && c.signal != SIGINT) {
    GTEST_SKIP() << "Wine ends a program at SIGTERM or SIGHUP without telling it; Windows has "
                    "neither";
  }
  std::unique_ptr<Player> player;
  std::vector<std::string> address = {"127.0.0.1", "1"};  // where nothing listens
  if (!c.player.empty()) {
    player = std::make_unique<Player>(c.player);
    ASSERT_TRUE(player->listening());
    address = player->address();
  }
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("capture.jrec");
  std::ofstream(path, std::ios::binary) << kOldRecording;
  std::vector<std::string> args = with_args(c.args, {"--record", path});
  args.insert(args.end(), address.begin(), address.end());
  ChildProcess client(with_args(client_command, args));
  // The recording's new file beside the old one shows that the client catches the stop;
  // then, for a stop after frames, they show in its output, and a player that logs its
  // clients shows the connect.
  ASSERT_TRUE(eventually(kStartLimit, [&] { return folder.names().size() == 2; }))
      << client.standard_error();
  if (player && std::find(c.player.begin(), c.player.end(), "--quiet") == c.player.end()) {
    ASSERT_TRUE(player->logs(") connected", kStartLimit));
  }
  if (c.frames > 0) {
    const std::string shown = lines("\nframe " + std::to_string(c.frames + 1) + "\n");
    ASSERT_TRUE(eventually(
        kReadLimit, [&] { return client.standard_output().find(shown) != std::string::npos; }));
  }
  ASSERT_EQ(kill(client.pid(), c.signal), 0);
  const ClientRun run = result_of(client);
  EXPECT_EQ(run.status, kStopped) << run.err;
  EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"capture.jrec"});
  const std::string bytes = file_bytes(path);
  if (c.frames == 0) {
    EXPECT_TRUE(bytes == kOldRecording) << bytes.size() << " bytes";
  } else {
    EXPECT_EQ((bytes.size() - 16) % 344, 0U) << bytes.size();
    const std::vector<std::string> frames = recorded_frames(bytes);
    EXPECT_GE(frames.size(), c.frames);
    for (std::size_t n = 0; n < frames.size(); ++n) EXPECT_EQ(frames[n], kFrame) << n;
    // Every frame shown was recorded, and no more.
    const std::string shown = lines("frame " + std::to_string(frames.size()) + "\n");
    const std::string beyond = lines("frame " + std::to_string(frames.size() + 1) + "\n");
    EXPECT_NE(run.out.find(shown), std::string::npos);
    EXPECT_EQ(run.out.find(beyond), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recording, Stop,
    ::testing::Values(StopCase{"CtrlCWhileFramesCome",
                               SIGINT,
                               {"--quiet"},
                               {"--count", "1000000000", "--rate", "100"},
                               3,
                               "joint_client: stopped "},
                      StopCase{"SigtermWhileFramesCome",
                               SIGTERM,
                               {"--quiet"},
                               {"--count", "1000000000", "--rate", "100"},
                               3,
                               "joint_client: stopped "},
                      // As when the client's terminal closes.
                      StopCase{"SighupWhileFramesCome",
                               SIGHUP,
                               {"--quiet"},
                               {"--count", "1000000000", "--rate", "100"},
                               3,
                               "joint_client: stopped "},
                      StopCase{"CtrlCWhileConnecting",
                               SIGINT,
                               {},
                               {"--wait", "86400"},
                               0,
                               "joint_client: stopped while connecting to 127.0.0.1:1"},
                      StopCase{"CtrlCWhileTheServerIsSilent",
                               SIGINT,
                               {"--stall-after", "0"},
                               {"--timeout", "86400"},
                               0,
                               "joint_client: stopped in frame 1 after 0 of 336 bytes"}),
    CaseName());

TEST(Recording, AStopBreaksOffAWriteThatWaitsForItsReader) {
  if (newline != "\n") {
    GTEST_SKIP() << "Windows delivers Ctrl+C on a thread of its own, which leaves a write waiting";
  }
  const Player player({"--quiet"});
  ASSERT_TRUE(player.listening());
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("capture.jrec");
  // The output, a pipe that the test holds and never reads; a number sh can name.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int output = fcntl(ends[1], F_DUPFD, 3);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  close(ends[1]);
  ASSERT_TRUE(output >= 3 && output <= 9) << "no descriptor below 10 is free";
  ChildProcess client(with_args(
      {"/bin/sh", "-c", "exec \"$@\" >&" + std::to_string(output), "sh"},
      with_args(client_command, joined({"--count", "1000000000", "--record", path}, player))));
  close(output);
  // Once the pipe is full, it stays as full: the client waits for its reader.
  const bool full = eventually(kReadLimit, [&] {
    int before = 0;
    int after = 0;
    ioctl(ends[0], FIONREAD, &before);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    std::this_thread::sleep_for(kQuiet);
    ioctl(ends[0], FIONREAD, &after);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    return before > 0 && after == before;
  });
  if (full) kill(client.pid(), SIGINT);
  const ClientRun run = result_of(client);
  close(ends[0]);
  ASSERT_TRUE(full) << run.err;
  EXPECT_EQ(run.status, kStopped) << run.err;
  EXPECT_EQ(run.err, "joint_client: stopped while writing the output\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"capture.jrec"});
  EXPECT_GE(recorded_frames(file_bytes(path)).size(), 10U) << "the pipe held every one shown";
}

TEST(Player, PushedFramesAreNotUnasked) {
  const Player player({"--push", "500"});
  ASSERT_TRUE(player.listening());
  const ClientRun pushed = run_client(joined({"--push", "--check", "--count", "30"}, player));
  EXPECT_EQ(pushed.status, kDone) << pushed.err;
  const ClientRun asking = run_client(joined({"--check", "--count", "3"}, player));
  EXPECT_EQ(asking.status, kUnasked) << asking.err;
}

TEST(Player, MotionIsCheckedByteForByte) {
  const Player circle({"--motion", "circle"});
  ASSERT_TRUE(circle.listening());
  const ClientRun run =
      run_client(joined({"--check", "--motion", "circle", "--count", "400"}, circle));
  EXPECT_EQ(run.status, kDone) << run.err;
  EXPECT_NE(run.out.find("400 frames from 127.0.0.1:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("every slot well-formed, every frame the motion's"), std::string::npos);

  const Player fixed({});
  ASSERT_TRUE(fixed.listening());
  const ClientRun wrong = run_client(joined({"--check", "--motion", "circle"}, fixed));
  EXPECT_EQ(wrong.status, kNotTheMotion);
  EXPECT_EQ(wrong.err, lines("joint_client: frame 1, joint head, axis x, byte 2 of the frame: "
                             "slot \"0.101,\\0\\0\" where --motion has \"0.201,\\0\\0\"\n"));
}

// A frame sent twice is named as such: the circle's frame 3 (t = 2 degrees, head's y 0.205)
// comes again where frame 4 (t = 3 degrees, head's y 0.207) was due.
TEST(Player, ARepeatedFrameIsNamed) {
  const Player player({"--motion", "circle", "--duplicate-every", "3"});
  ASSERT_TRUE(player.listening());
  const ClientRun run =
      run_client(joined({"--check", "--motion", "circle", "--count", "10"}, player));
  EXPECT_EQ(run.status, kNotTheMotion);
  EXPECT_EQ(run.err, lines("joint_client: frame 4, joint head, axis y, byte 12 of the frame: "
                           "slot \"0.205,\\0\\0\" where --motion has \"0.207,\\0\\0\": the "
                           "frame repeats frame 3\n"));
}

// The human motions of the table that the check knows, checked over two periods and a frame,
// and told apart.
TEST(Player, HumanMotionsAreCheckedByteForByte) {
  for (const stream::Motion& motion : stream::motions()) {
    if (!stream::is_person(motion) || !motion.checked) continue;
    const Player player({"--motion", motion.name});
    ASSERT_TRUE(player.listening());
    const std::uint64_t frames = 2 * stream::motion_period(motion) + 1;
    const ClientRun run = run_client(
        joined({"--check", "--motion", motion.name, "--count", std::to_string(frames)}, player));
    EXPECT_EQ(run.status, kDone) << motion.name << ": " << run.err;
    EXPECT_NE(run.out.find("every slot well-formed, every frame the motion's"), std::string::npos)
        << run.out;
  }
  // The walk's sample spreadsheet, served by the player's --frames, is the walk byte for byte.
  const Player sheet({"--frames", std::string(JOINT_SOURCE_DIR) + "/samples/walk.csv", "--loop"});
  ASSERT_TRUE(sheet.listening());
  const ClientRun from_sheet =
      run_client(joined({"--check", "--motion", "walk", "--count", "73"}, sheet));
  EXPECT_EQ(from_sheet.status, kDone) << from_sheet.err;
  // Walking, the head is lower at heel strike than standing (docs/motions.md).
  const Player walk({"--motion", "walk"});
  ASSERT_TRUE(walk.listening());
  const ClientRun wrong = run_client(joined({"--check", "--motion", "stand"}, walk));
  EXPECT_EQ(wrong.status, kNotTheMotion);
  EXPECT_EQ(wrong.err, lines("joint_client: frame 1, joint head, axis y, byte 10 of the frame: "
                             "slot \"1.582,\\0\\0\" where --motion has \"1.634,\\0\\0\"\n"));
}

// A stream that a grader serves, and what --lines makes of it: every frame pushed or asked
// for is one line, and frames that come unasked are no fault.
struct LinesCase {
  const char* name;
  std::vector<std::string> player;
  std::vector<std::string> args;
  int status;
  std::size_t lines;  // of the circle's frames, from the first
  std::string err;    // the start of standard error
};

PRINT_ROW_AS_ITS_NAME(LinesCase)

class LinesOfAPlayer : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LinesOfAPlayer, ShowEveryWholeFrame) {
  const LinesCase& c = GetParam();
  const Player player(c.player);
  ASSERT_TRUE(player.listening());
  const ClientRun run = run_client(joined(c.args, player));
  EXPECT_EQ(run.status, c.status) << run.err;
  std::string expected;
  for (std::size_t n = 0; n < c.lines; ++n) expected += texts_line(expected_circle_frame(n));
  EXPECT_EQ(run.out, lines(expected));
  const std::string err = lines(c.err);
  EXPECT_EQ(run.err.substr(0, err.size()), err);
}

INSTANTIATE_TEST_SUITE_P(
    Player, LinesOfAPlayer,
    ::testing::Values(
        LinesCase{"Asked", {"--motion", "circle"}, {"--lines", "--count", "20"}, kDone, 20, ""},
        // A client that keeps asking reads a pushed stream as well.
        LinesCase{"PushedAndAsked",
                  {"--motion", "circle", "--push", "200"},
                  {"--lines", "--count", "20"},
                  kDone,
                  20,
                  ""},
        LinesCase{"Pushed",
                  {"--motion", "circle", "--push", "200"},
                  {"--lines", "--push", "--count", "20"},
                  kDone,
                  20,
                  ""},
        LinesCase{"InPieces",
                  {"--motion", "circle", "--slice", "40:39", "--seed", "1"},
                  {"--lines", "--count", "20"},
                  kDone,
                  20,
                  ""},
        LinesCase{"CutInTheThirdFrame",
                  {"--motion", "circle", "--limit-bytes", "836"},
                  {"--lines", "--count", "5"},
                  kCutShort,
                  2,
                  "joint_client: the connection ended in frame 3 after 164 of 336 bytes\n"},
        LinesCase{"ResetAfterTwoFrames",
                  {"--motion", "circle", "--reset-after", "2"},
                  {"--lines", "--count", "5"},
                  kCutShort,
                  2,
                  "joint_client: the connection "},
        LinesCase{"StallAfterTwoFrames",
                  {"--motion", "circle", "--stall-after", "2"},
                  {"--lines", "--count", "5", "--timeout", "0.5"},
                  kSilent,
                  2,
                  "joint_client: no data for 0.5 s in frame 3 after 0 of 336 bytes\n"}),
    CaseName());

// The table of the real frame with one value shown as malformed.
std::string table_with_head_x_malformed() {
  std::string table = kTable;
  table.replace(table.find("head  "), 27, "head                      ?");
  return table;
}

// A fault that joint_player serves with, and how the client survives it: its status and
// what it writes (all of standard error, or its start where that does not end in "\n").
struct PlayerFaultCase {
  const char* name;
  std::vector<std::string> player;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  // In err's place for the Windows client under Wine, where a reset may read as an end.
  const char* err_under_wine = nullptr;
};

PRINT_ROW_AS_ITS_NAME(PlayerFaultCase)

class PlayerFaults : public ::testing::TestWithParam<PlayerFaultCase> {};

TEST_P(PlayerFaults, EndTheRunWithTheirOwnStatus) {
  const PlayerFaultCase& c = GetParam();
  const Player player(c.player);
  ASSERT_TRUE(player.listening());
  const ClientRun run = run_client(joined(c.args, player));
  EXPECT_EQ(run.status, c.status) << run.err;
  const std::string out = lines(c.out);
  EXPECT_EQ(run.out.substr(0, out.size()), out);
  const std::string wanted =
      newline != "\n" && c.err_under_wine != nullptr ? c.err_under_wine : c.err;
  const std::string err = lines(wanted);
  if (wanted.empty() || wanted.back() == '\n') {
    EXPECT_EQ(run.err, err);
  } else {
    EXPECT_EQ(run.err.substr(0, err.size()), err);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Player, PlayerFaults,
    ::testing::Values(
        PlayerFaultCase{"PiecesAndLatency",
                        {"--motion", "circle", "--slice", "1", "--latency", "1"},
                        {"--check", "--motion", "circle", "--count", "20"},
                        kDone,
                        "20 frames from 127.0.0.1:",
                        ""},
        PlayerFaultCase{"VariedPiecesAndHolds",
                        {"--slice", "9:8", "--latency", "4:4", "--seed", "3"},
                        {"--check", "--count", "30"},
                        kDone,
                        "30 frames from 127.0.0.1:",
                        ""},
        PlayerFaultCase{"CutInTheMiddleOfAFrame",
                        {"--limit-bytes", "500"},
                        {"--count", "3"},
                        kCutShort,
                        kTable,
                        "joint_client: the connection ended in frame 2 after 164 of 336 bytes\n"},
        PlayerFaultCase{"CutInPieces",
                        {"--limit-bytes", "500", "--slice", "7"},
                        {"--check", "--count", "3"},
                        kCutShort,
                        "",
                        "joint_client: the connection ended in frame 2 after 164 of 336 bytes\n"},
        PlayerFaultCase{"ResetAfterTwoFrames",
                        {"--reset-after", "2"},
                        {"--check", "--count", "3"},
                        kCutShort,
                        "",
                        "joint_client: the connection was reset in frame 3 after 0 of 336 bytes "
                        "(recv() error ",
                        "joint_client: the connection "},
        // Reset while the client still checks its connect, or after it: either way its own
        // status, with the likely cause.
        PlayerFaultCase{"ResetAtOnce",
                        {"--reset-after", "0"},
                        {},
                        kEndedAtStart,
                        "",
                        "joint_client: the connection "},
        PlayerFaultCase{"Stall",
                        {"--stall-after", "2"},
                        {"--count", "3", "--timeout", "0.5"},
                        kSilent,
                        kTable,
                        "joint_client: no data for 0.5 s in frame 3 after 0 of 336 bytes\n"},
        PlayerFaultCase{"StallOfAPushedStream",
                        {"--push", "100", "--stall-after", "3"},
                        {"--push", "--check", "--count", "5", "--timeout", "0.5"},
                        kSilent,
                        "",
                        "joint_client: no data for 0.5 s in frame 4 after 0 of 336 bytes\n"},
        PlayerFaultCase{"DamagedSlot",
                        {"--corrupt-every", "2"},
                        {"--check", "--count", "3"},
                        kMalformedSlot,
                        "",
                        "joint_client: frame 2, joint head, axis x, byte 0 of the frame: no digit "
                        "before the point (slot \"x.101,\\0\\0\")\n"},
        PlayerFaultCase{"DamagedSlotOfAPushedCircle",
                        {"--push", "200", "--motion", "circle", "--corrupt-every", "5"},
                        {"--push", "--check", "--count", "10"},
                        kMalformedSlot,
                        "",
                        "joint_client: frame 5, joint head, axis x, byte 0 of the frame: no digit "
                        "before the point (slot \"x.201,\\0\\0\")\n"},
        PlayerFaultCase{"DamagedSlotShown",
                        {"--corrupt-every", "1"},
                        {},
                        kDone,
                        table_with_head_x_malformed(),
                        ""}),
    CaseName());

}  // namespace

// Options, before "--": --windows for a client whose lines end in CR LF; --fail-call=LIBRARY
// to make calls fail by preloading LIBRARY, or --fail-call-exe=EXE to run EXE, a copy of a
// Windows client beside the stand-in WSOCK32.DLL.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line = parse_suite_command_line(
      argc, argv, {"--windows", "--fail-call=", "--fail-call-exe="},
      "[--windows] [--fail-call=LIBRARY | --fail-call-exe=EXE] -- CLIENT_COMMAND...");
  client_command = line.command;
  if (has_option(line, "--windows")) newline = "\r\n";
  const Injector injector = injector_of(line);
  fail_call_env = injector.env;
  fail_call_program = injector.program;
  ::testing::AddGlobalTestEnvironment(new ServerAnswers({JOINT_SERVER_PATH}));
  return RUN_ALL_TESTS();
}
