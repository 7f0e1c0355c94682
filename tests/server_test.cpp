// The server as a client sees it, over real sockets on 127.0.0.1:1433. The command that
// starts the server follows "--" on this program's command line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "client_io.h"
#include "expected_frame.h"
#include "file_bytes.h"
#include "port_1433.h"
#include "server_answers.h"
#include "server_process.h"
#include "suite_command_line.h"
#include "temp_file.h"
#include "test_limits.h"

namespace {

// What differs between the server's platforms, as a client and its console see it.
struct Platform {
  bool windows = false;
  std::string newline = "\n";
  int address_in_use = 98;  // EADDRINUSE
  // The codes a reset by the client may be reported with.
  std::vector<int> connection_reset = {104};  // ECONNRESET
  // How the server names a file of this system: Wine's drive Z: is the root.
  std::string path_prefix;
  // Whether requests still queued when the client resets the connection are dropped at once,
  // as Windows Sockets drops them, rather than each served into the void.
  bool reset_drops_queued_requests = true;
};

// Windows Sockets' codes and CR LF, with Wine's ways where this suite meets the Windows build.
Platform windows_platform() {
  Platform windows;
  windows.windows = true;
  windows.newline = "\r\n";
  windows.address_in_use = 10048;  // WSAEADDRINUSE
  // Windows reports a reset as 10054 (WSAECONNRESET), and so does Wine when the server was
  // already waiting to read; when the reset comes just after a frame, Wine reports 0.
  windows.connection_reset = {10054, 0};
  windows.path_prefix = "Z:";
  // Wine also serves the queued requests of a reset connection, as Linux alone would.
  windows.reset_drops_queued_requests = false;
  return windows;
}

Platform platform;
std::vector<std::string> server_command;
// How a socket call is made to fail or recorded: the environment that does it, and the
// server program, the last word of the command, to run in place of the usual one. Empty
// where there is none.
std::vector<std::string> fail_call_env;
std::string fail_call_program;
// Whether this run has a network namespace of its own, whose firewall it may change.
bool own_network = false;

// The server command and environment that inject failures or record calls, with extra_env.
std::vector<std::string> injected_command() {
  std::vector<std::string> command(server_command);
  if (!fail_call_program.empty()) command.back() = fail_call_program;
  return command;
}
std::vector<std::string> injected_env(const std::vector<std::string>& extra_env) {
  std::vector<std::string> env(fail_call_env);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return env;
}

std::vector<std::string> command_with(const std::vector<std::string>& args) {
  std::vector<std::string> command(server_command);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The next count frames of a connection, each compared with the fixture.
::testing::AssertionResult frames_arrive(int fd, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const std::string frame = read_bytes(fd, kFrame.size(), kReadLimit);
    if (frame != kFrame) {
      return ::testing::AssertionFailure()
             << "frame " << i << " of " << count << ": " << frame.size() << " bytes, "
             << (frame == kFrame.substr(0, frame.size()) ? "a cut fixture" : "not the fixture");
    }
  }
  return ::testing::AssertionSuccess();
}

// The run ended by itself within limit with status 1, and nothing on its standard error.
void expect_status_1(ChildProcess& server, milliseconds limit = kEndLimit) {
  const int status = server.wait_for_exit(limit);
  ASSERT_NE(status, -1) << "the server did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(server.standard_error(), "");
}

// The run ended by itself with status 1 and exactly the one message line for call, with one
// of codes, or any code where there is none.
void expect_failure(ChildProcess& server, const std::string& call, const std::vector<int>& codes,
                    milliseconds limit = kEndLimit) {
  expect_status_1(server, limit);
  const std::string out = server.standard_output();
  std::smatch code;
  ASSERT_TRUE(
      std::regex_match(out, code, std::regex(call + "\\(\\) error (-?[0-9]+)" + platform.newline)))
      << "standard output: " << out;
  if (!codes.empty()) {
    EXPECT_NE(std::find(codes.begin(), codes.end(), std::stoi(code[1])), codes.end())
        << "standard output: " << out;
  }
}

TEST(Stream, FirstFrameComesUnaskedAndNothingFollowsIt) {
  ServerProcess server(server_command);
  const Socket client = connect_to_server(server, kStartLimit);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(frames_arrive(client.fd(), 1));
  EXPECT_EQ(bytes_within(client.fd(), kQuiet), 0U);
}

TEST(Stream, EachRequestByteReleasesOneFrame) {
  ServerProcess server(server_command);
  const Socket client = connect_to_server(server, kStartLimit);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(frames_arrive(client.fd(), 1));
  for (int i = 0; i < 200; ++i) {
    send_bytes(client.fd(), std::string(1, static_cast<char>(i)));
    ASSERT_TRUE(frames_arrive(client.fd(), 1));
  }
  // Bytes sent together wait in the connection and are served one frame each.
  for (const std::string& batch : {std::string("\0\xff", 2), std::string("abc\n\r\x7f\x80")}) {
    send_bytes(client.fd(), batch);
    ASSERT_TRUE(frames_arrive(client.fd(), batch.size()));
    EXPECT_EQ(bytes_within(client.fd(), kQuiet), 0U);
  }
}

TEST(Stream, BytesSentBeforeTheFirstFrameEachReleaseOne) {
  ServerProcess server(server_command);
  const Socket client = connect_to_server(server, kStartLimit);
  ASSERT_TRUE(client.valid());
  send_bytes(client.fd(), "xyz");
  ASSERT_TRUE(frames_arrive(client.fd(), 4));
  EXPECT_EQ(bytes_within(client.fd(), kQuiet), 0U);
}

TEST(Stream, ArgumentsChangeNothing) {
  ServerProcess server(command_with({"--port", "9999", "-h", "/dev/null"}));
  const Socket client = connect_to_server(server, kStartLimit);
  ASSERT_TRUE(client.valid());
  send_bytes(client.fd(), "r");
  ASSERT_TRUE(frames_arrive(client.fd(), 2));
}

TEST(Stream, ASecondClientIsQueuedButNeverServed) {
  ServerProcess server(server_command);
  Socket first = connect_to_server(server, kStartLimit);
  ASSERT_TRUE(first.valid());
  ASSERT_TRUE(frames_arrive(first.fd(), 1));
  Socket second = connect_once();
  ASSERT_TRUE(second.valid()) << "the listening socket should still queue connections";
  send_bytes(second.fd(), "zz");
  EXPECT_EQ(bytes_within(second.fd(), kQuiet), 0U);
  send_bytes(first.fd(), "a");
  ASSERT_TRUE(frames_arrive(first.fd(), 1));
  EXPECT_EQ(bytes_within(second.fd(), kQuiet), 0U);
  EXPECT_TRUE(server.running());
  second.close();
  first.close();
}

// Requests enough to keep the server sending into a client that reads next to nothing: 300
// are 12,600 sends. Not more: under Wine the server answers every request queued before a
// reset, a send at a time, and on a loaded machine 2000 of them outlasted the minute a run
// may take to end.
constexpr std::size_t kFloodRequests = 300;

void flood_with_requests(const Socket& client) {
  send_bytes(client.fd(), std::string(kFloodRequests, 'r'));
  read_bytes(client.fd(), 100, kReadLimit);
}

// The code a departure must be reported with.
enum class Code {
  kClosed,  // 0: an orderly close is no failure of a call
  kReset,   // the platform's reset code
  kAny,     // whatever the last failed send left
};

struct Departure {
  const char* name;
  void (*leave)(Socket& client);
  int receive_buffer;  // small, so that the server is still sending when the client leaves
  Code code;
};

PRINT_ROW_AS_ITS_NAME(Departure)

class ClientLeaving : public ::testing::TestWithParam<Departure> {};

TEST_P(ClientLeaving, EndsTheRunWithTheRecvMessage) {
  const Departure& d = GetParam();
  ServerProcess server(server_command);
  Socket client = connect_to_server(server, kStartLimit, d.receive_buffer);
  ASSERT_TRUE(client.valid()) << "standard output: " << server.standard_output();
  ASSERT_TRUE(frames_arrive(client.fd(), 1));
  d.leave(client);
  if (client.valid()) {
    // Half-closed, the client still reads: an orderly close is no request.
    ASSERT_EQ(bytes_within(client.fd(), kQuiet), 0U) << "bytes came after the close";
  }
  const std::vector<int> codes = d.code == Code::kClosed  ? std::vector<int>{0}
                                 : d.code == Code::kReset ? platform.connection_reset
                                                          : std::vector<int>{};
  expect_failure(server, "recv", codes);
  if (client.valid()) {
    EXPECT_EQ(read_bytes(client.fd(), 1, kReadLimit), "") << "the connection should be over";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ending, ClientLeaving,
    ::testing::Values(Departure{"CloseBetweenFrames", [](Socket& c) { c.close(); }, 0,
                                Code::kClosed},
                      Departure{"HalfCloseBetweenFrames",
                                [](Socket& c) { shutdown(c.fd(), SHUT_WR); }, 0, Code::kClosed},
                      Departure{"ResetBetweenFrames", reset_connection, 0, Code::kReset},
                      Departure{"CloseInTheMiddleOfAFrame",
                                [](Socket& c) {
                                  flood_with_requests(c);
                                  c.close();
                                },
                                2048, Code::kAny},
                      Departure{"ResetInTheMiddleOfAFrame",
                                [](Socket& c) {
                                  flood_with_requests(c);
                                  reset_connection(c);
                                },
                                2048, Code::kAny}),
    CaseName());

TEST(Ending, AClientThatFloodsRequestsAndLeavesIsNoticedAtOnce) {
  if (!platform.reset_drops_queued_requests) {
    GTEST_SKIP() << "this server serves the queued requests first, some minutes of them";
  }
  ServerProcess server(server_command);
  Socket client = connect_to_server(server, kStartLimit, 2048);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(frames_arrive(client.fd(), 1));
  // Hundreds of kilobytes of requests, none of whose frames is read: the close resets the
  // connection, and the server's next send finds the client gone.
  EXPECT_GT(send_until_full(client.fd(), 'r', 1U << 20U), 100000U);
  client.close();
  // The reset code, not the leftover code of the last failed send that a drained queue gives.
  expect_failure(server, "recv", platform.connection_reset);

  ChildProcess next(server_command);  // right after, without waiting for the port
  const Socket next_client = connect_to_server(next, kStartLimit);
  ASSERT_TRUE(next_client.valid()) << "standard output: " << next.standard_output();
  EXPECT_TRUE(frames_arrive(next_client.fd(), 1));
}

TEST(Ending, ABusyPortFailsTheBind) {
  SCOPED_TRACE("held by a plain listener");
  {
    // The previous case's server may still hold the port for a moment.
    ASSERT_TRUE(await_free_port(kPortLimit));
    const Socket holder = bind_port_1433(INADDR_ANY);
    ASSERT_TRUE(holder.valid());
    ASSERT_EQ(listen(holder.fd(), 1), 0);
    ChildProcess server(server_command);  // started against the held port on purpose
    expect_failure(server, "bind", {platform.address_in_use});
  }
  SCOPED_TRACE("held by another server");
  {
    ServerProcess first(server_command);
    const Socket client = connect_to_server(first, kStartLimit);
    ASSERT_TRUE(client.valid());
    ChildProcess second(server_command);  // started against the held port on purpose
    expect_failure(second, "bind", {platform.address_in_use});
    ASSERT_TRUE(frames_arrive(client.fd(), 1));
  }
}

TEST(Ending, AStoppedServerCanBeStartedAgainAtOnce) {
  ServerProcess first(server_command);
  Socket old_client = connect_to_server(first, kStartLimit);
  ASSERT_TRUE(old_client.valid());
  ASSERT_TRUE(frames_arrive(old_client.fd(), 1));
  // Stopped while its client is still connected, the old connection lingers on port 1433.
  first.stop(SIGTERM);
  old_client.close();

  ServerProcess second(server_command);
  const Socket client = connect_to_server(second, kStartLimit);
  ASSERT_TRUE(client.valid()) << "standard output: " << second.standard_output();
  ASSERT_TRUE(frames_arrive(client.fd(), 1));
}

// What the server must print when a call is made to fail with code; code 0 where the
// platform has no such case.
struct Outcome {
  int code;
  const char* reported_call;
  int reported_code;
};

// One socket call made to fail, on POSIX and on Windows.
struct InjectedFailure {
  const char* name;  // the call's
  Outcome posix;
  Outcome windows;
};

PRINT_ROW_AS_ITS_NAME(InjectedFailure)

class InjectedFailures : public ::testing::TestWithParam<InjectedFailure> {};

TEST_P(InjectedFailures, EachCheckedCallReportsItsOwnFailure) {
  if (fail_call_env.empty()) GTEST_SKIP() << "no way to inject failures into this server";
  const InjectedFailure& c = GetParam();
  const Outcome& outcome = platform.windows ? c.windows : c.posix;
  if (outcome.code == 0) GTEST_SKIP() << c.name << " fails in no way of its own here";
  ServerProcess server(injected_command(),
                       injected_env({std::string("FAIL_CALL=") + c.name,
                                     "FAIL_CODE=" + std::to_string(outcome.code)}));
  expect_failure(server, outcome.reported_call, {outcome.reported_code});
}

INSTANTIATE_TEST_SUITE_P(
    Ending, InjectedFailures,
    ::testing::Values(
        // A failed start-up shows up as the socket() failure: WSANOTINITIALISED. POSIX
        // sockets need no start-up.
        InjectedFailure{"WSAStartup", {0, "", 0}, {10091, "socket", 10093}},  // WSASYSNOTREADY
        InjectedFailure{
            "socket", {13, "socket", 13}, {10024, "socket", 10024}},        // EACCES, WSAEMFILE
        InjectedFailure{"bind", {99, "bind", 99}, {10049, "bind", 10049}},  // EADDRNOTAVAIL
        InjectedFailure{"listen", {95, "listen", 95}, {10045, "listen", 10045}},  // EOPNOTSUPP
        // An unchecked failed accept: the sends fail silently, and the first read reports the
        // invalid socket, EBADF on POSIX and WSAENOTSOCK (10038) under Wine, as on Windows.
        InjectedFailure{"accept", {103, "recv", 9}, {10053, "recv", 10038}}),  // ECONNABORTED
    CaseName());

// The lines of a file the server wrote, its CR LF line ends read as LF.
std::vector<std::string> lines_of(const std::string& path) {
  std::istringstream in(file_bytes(path));
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    all.push_back(line);
  }
  return all;
}

// A call the server must make, as the injector records it, and how often in a run that
// serves one frame.
struct RecordedCall {
  const char* line;
  long times;
};

TEST(SocketCalls, AreTheOnesTheStreamPromises) {
  if (fail_call_env.empty()) GTEST_SKIP() << "no way to record this server's calls";
  const TempFile record("calls");
  ASSERT_FALSE(record.path().empty());
  ServerProcess server(injected_command(),
                       injected_env({"RECORD_CALLS=" + platform.path_prefix + record.path()}));
  {
    const Socket client = connect_to_server(server, kStartLimit);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(frames_arrive(client.fd(), 1));
  }
  expect_failure(server, "recv", {0});
  const std::vector<std::string> lines = lines_of(record.path());
  std::ostringstream all;
  for (const std::string& line : lines) all << "\n  " << line;
  for (const RecordedCall& call : {
           RecordedCall{"bind 0.0.0.0:1433", 1},                   // every IPv4 interface
           RecordedCall{"listen 100", 1},                          // a backlog of 100
           RecordedCall{"setsockopt accepted TCP_NODELAY 1", 1},   // no slot waits for an ack
           RecordedCall{"setsockopt accepted SO_KEEPALIVE 1", 1},  // a vanished client ends it
           RecordedCall{"send accepted 8", 42},                    // a send for every slot
       }) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), call.line), call.times)
        << call.line << ", among the calls recorded:" << all.str();
  }
}

// A run whose standard output cannot take the failure line.
struct LostOutput {
  const char* name;
  Streams streams;
};

PRINT_ROW_AS_ITS_NAME(LostOutput)

class WithoutItsOutput : public ::testing::TestWithParam<LostOutput> {};

TEST_P(WithoutItsOutput, TheRunStillEndsWithStatus1) {
  ServerProcess server(server_command, {}, GetParam().streams);
  const Socket client = connect_to_server(server, kStartLimit);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(frames_arrive(client.fd(), 1));
  // Half-closed, the client still sees what the server writes into the connection, read as
  // it comes: neither the line nor a frame may arrive before the end.
  shutdown(client.fd(), SHUT_WR);
  ASSERT_TRUE(ends_within(client.fd(), kEndLimit)) << "bytes came after the close";
  expect_status_1(server);
}

INSTANTIATE_TEST_SUITE_P(
    Ending, WithoutItsOutput,
    ::testing::Values(
        LostOutput{"StandardOutputClosed", {false, Streams::Output::kClosed}},
        // Two closed streams: the listening socket and the connection would take their numbers.
        LostOutput{"StandardInputAndOutputClosed", {true, Streams::Output::kClosed}},
        LostOutput{"StandardOutputAPipeWithoutReader",
                   {false, Streams::Output::kPipeWithoutReader}}),
    CaseName());

// A client that vanishes without a word after the first frame: its packets are dropped by
// the firewall of the suite's own network namespace.
struct Vanishing {
  const char* name;
  const char* drop;  // an nftables match for the client's packets to drop, after its port
  bool request;      // whether the client then asks for a frame, which goes through
};

PRINT_ROW_AS_ITS_NAME(Vanishing)

class VanishedClient : public ::testing::TestWithParam<Vanishing> {};

// Long enough for keepalive probes or the unacknowledged frame to give up, under a minute.
const milliseconds kVanishLimit(120000);

TEST_P(VanishedClient, EndsTheRunWithinAMinute) {
  if (platform.windows) {
    GTEST_SKIP() << "WSOCK32 sets no keepalive timers: Windows probes after 2 hours";
  }
  if (!own_network) {
    GTEST_SKIP() << "changes the firewall, so it runs only with --own-network, in a network "
                    "namespace of the suite's own";
  }
  const Vanishing& v = GetParam();
  ServerProcess server(server_command);
  const Socket client = connect_to_server(server, kStartLimit);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(frames_arrive(client.fd(), 1));
  // Time for the client's acknowledgement of the frame to go out before the drop.
  std::this_thread::sleep_for(milliseconds(500));
  sockaddr_in local{};
  socklen_t size = sizeof local;
  ASSERT_EQ(getsockname(client.fd(), reinterpret_cast<sockaddr*>(&local), &size), 0);
  ChildProcess nft({"nft",
                    "add table inet vanish; add chain inet vanish in { type filter hook "
                    "input priority 0; }; add rule inet vanish in tcp sport " +
                        std::to_string(ntohs(local.sin_port)) + " " + v.drop});
  const int status = nft.wait_for_exit(kEndLimit);
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "nft: " << nft.standard_error();
  if (v.request) send_bytes(client.fd(), "r");
  expect_failure(server, "recv", {110}, kVanishLimit);  // ETIMEDOUT
}

INSTANTIATE_TEST_SUITE_P(
    Ending, VanishedClient,
    ::testing::Values(
        // Nothing is in flight: only keepalive probes can find the client gone.
        Vanishing{"SilentAfterTheFirstFrame", "drop", false},
        // The request arrives, but nothing that acknowledges the frame it releases.
        Vanishing{"GoneWithAFrameUnacknowledged",
                  "tcp flags & (fin | syn | rst | psh | ack | urg) == ack drop", true}),
    CaseName());

}  // namespace

// Options, before "--": --windows for a server that speaks with Windows Sockets' codes and
// ends its lines with CR LF; --fail-call=LIBRARY to make calls fail or record them by
// preloading LIBRARY, or --fail-call-exe=EXE to run EXE, a copy of a Windows server beside the
// stand-in WSOCK32.DLL; --own-network where the suite runs in a network namespace of its own.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line = parse_suite_command_line(
      argc, argv, {"--windows", "--fail-call=", "--fail-call-exe=", "--own-network"},
      "[--windows] [--fail-call=LIBRARY | --fail-call-exe=EXE] [--own-network] -- "
      "SERVER_COMMAND...");
  server_command = line.command;
  if (has_option(line, "--windows")) platform = windows_platform();
  own_network = has_option(line, "--own-network");
  const Injector injector = injector_of(line);
  fail_call_env = injector.env;
  fail_call_program = injector.program;
  signal(SIGPIPE, SIG_IGN);
  ::testing::AddGlobalTestEnvironment(new ServerAnswers(server_command));
  return RUN_ALL_TESTS();
}
