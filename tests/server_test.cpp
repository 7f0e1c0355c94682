// The server as a client sees it, over real sockets on 127.0.0.1:1433. The command that
// starts the server follows "--" on this program's command line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "case_name.h"
#include "connection.h"
#include "expected_frame.h"
#include "port_1433.h"
#include "server_process.h"
#include "suite_command_line.h"
#include "test_limits.h"

namespace {

// What differs between the server's platforms, as a client and its console see it.
struct Platform {
  bool windows = false;
  std::string newline = "\n";
  int address_in_use = 98;     // EADDRINUSE
  int connection_reset = 104;  // ECONNRESET; -1 where any code is accepted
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
  // Windows reports a reset as 10054, but Wine makes it a plain close, code 0.
  windows.connection_reset = -1;
  // Wine also serves the queued requests of a reset connection, as Linux alone would.
  windows.reset_drops_queued_requests = false;
  return windows;
}

Platform platform;
std::vector<std::string> server_command;
// How a socket call is made to fail: the environment that does it, and the server program,
// the last word of the command, to run in place of the usual one. Empty where there is none.
std::vector<std::string> fail_call_env;
std::string fail_call_program;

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

// The run ended by itself with status 1 and exactly the one message line for call.
void expect_failure(ChildProcess& server, const std::string& call, int code) {
  const int status = server.wait_for_exit(kEndLimit);
  ASSERT_NE(status, -1) << "the server did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string out = server.standard_output();
  if (code >= 0) {
    EXPECT_EQ(out, call + "() error " + std::to_string(code) + platform.newline);
  } else {
    EXPECT_TRUE(
        std::regex_match(out, std::regex(call + "\\(\\) error -?[0-9]+" + platform.newline)))
        << "standard output: " << out;
  }
  EXPECT_EQ(server.standard_error(), "");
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

// Requests enough to keep the server sending into a client that reads next to nothing.
void flood_with_requests(const Socket& client) {
  send_bytes(client.fd(), std::string(2000, 'r'));
  read_bytes(client.fd(), 100, kReadLimit);
}

struct Departure {
  const char* name;
  void (*leave)(Socket& client);
  int receive_buffer;  // small, so that the server is still sending when the client leaves
  bool reset;          // a reset between frames carries the platform's own code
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
  expect_failure(server, "recv", d.reset ? platform.connection_reset : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Ending, ClientLeaving,
    ::testing::Values(Departure{"CloseBetweenFrames", [](Socket& c) { c.close(); }, 0, false},
                      Departure{"ResetBetweenFrames", reset_connection, 0, true},
                      Departure{"CloseInTheMiddleOfAFrame",
                                [](Socket& c) {
                                  flood_with_requests(c);
                                  c.close();
                                },
                                2048, false},
                      Departure{"ResetInTheMiddleOfAFrame",
                                [](Socket& c) {
                                  flood_with_requests(c);
                                  reset_connection(c);
                                },
                                2048, false}),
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
    expect_failure(server, "bind", platform.address_in_use);
  }
  SCOPED_TRACE("held by another server");
  {
    ServerProcess first(server_command);
    const Socket client = connect_to_server(first, kStartLimit);
    ASSERT_TRUE(client.valid());
    ChildProcess second(server_command);  // started against the held port on purpose
    expect_failure(second, "bind", platform.address_in_use);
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
  std::vector<std::string> command(server_command);
  if (!fail_call_program.empty()) command.back() = fail_call_program;
  std::vector<std::string> env(fail_call_env);
  env.push_back(std::string("FAIL_CALL=") + c.name);
  env.push_back("FAIL_CODE=" + std::to_string(outcome.code));
  ServerProcess server(command, env);
  expect_failure(server, outcome.reported_call, outcome.reported_code);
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

}  // namespace

// Options, before "--": --windows for a server that speaks with Windows Sockets' codes and
// ends its lines with CR LF; --fail-call=LIBRARY to make calls fail by preloading LIBRARY, or
// --fail-call-exe=EXE to run EXE, a copy of a Windows server beside the stand-in WSOCK32.DLL.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line =
      parse_suite_command_line(argc, argv, {"--windows", "--fail-call=", "--fail-call-exe="},
                               "[--windows] [--fail-call=LIBRARY | --fail-call-exe=EXE] -- "
                               "SERVER_COMMAND...");
  server_command = line.command;
  if (has_option(line, "--windows")) platform = windows_platform();
  const std::string library = option_value(line, "--fail-call=");
  if (!library.empty()) fail_call_env = {"LD_PRELOAD=" + library};
  fail_call_program = option_value(line, "--fail-call-exe=");
  if (!fail_call_program.empty()) {
    const char* overrides = std::getenv("WINEDLLOVERRIDES");
    fail_call_env = {std::string("WINEDLLOVERRIDES=") + (overrides != nullptr ? overrides : "") +
                     ";wsock32=n,b"};
  }
  signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
