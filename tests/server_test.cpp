// The server as a client sees it, over real sockets on 127.0.0.1:1433. The command that
// starts the server follows "--" on this program's command line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "first_frame.h"
#include "loopback_client.h"

namespace {

// What differs between the server's platforms, as a client and its console see it.
struct Platform {
  std::string newline = "\n";
  int address_in_use = 98;     // EADDRINUSE
  int connection_reset = 104;  // ECONNRESET; -1 where any code is accepted
  // Whether requests still queued when the client resets the connection are dropped at once,
  // as Windows Sockets drops them, rather than each served into the void.
  bool reset_drops_queued_requests = true;
};

Platform platform;
std::vector<std::string> server_command;
std::string fail_call_library;  // empty where the server cannot be given a preloaded library

const milliseconds kStartLimit(30000);
const milliseconds kReadLimit(10000);
const milliseconds kEndLimit(60000);
const milliseconds kQuiet(300);  // long enough for a frame sent in error to show up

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
  const int fd = connect_to_server(server, kStartLimit);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(frames_arrive(fd, 1));
  EXPECT_EQ(bytes_within(fd, kQuiet), 0U);
  close(fd);
}

TEST(Stream, EachRequestByteReleasesOneFrame) {
  ServerProcess server(server_command);
  const int fd = connect_to_server(server, kStartLimit);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(frames_arrive(fd, 1));
  for (int i = 0; i < 200; ++i) {
    send_bytes(fd, std::string(1, static_cast<char>(i)));
    ASSERT_TRUE(frames_arrive(fd, 1));
  }
  // Bytes sent together wait in the connection and are served one frame each.
  for (const std::string& batch : {std::string("\0\xff", 2), std::string("abc\n\r\x7f\x80")}) {
    send_bytes(fd, batch);
    ASSERT_TRUE(frames_arrive(fd, batch.size()));
    EXPECT_EQ(bytes_within(fd, kQuiet), 0U);
  }
  close(fd);
}

TEST(Stream, BytesSentBeforeTheFirstFrameEachReleaseOne) {
  ServerProcess server(server_command);
  const int fd = connect_to_server(server, kStartLimit);
  ASSERT_GE(fd, 0);
  send_bytes(fd, "xyz");
  ASSERT_TRUE(frames_arrive(fd, 4));
  EXPECT_EQ(bytes_within(fd, kQuiet), 0U);
  close(fd);
}

TEST(Stream, ArgumentsChangeNothing) {
  ServerProcess server(command_with({"--port", "9999", "-h", "/dev/null"}));
  const int fd = connect_to_server(server, kStartLimit);
  ASSERT_GE(fd, 0);
  send_bytes(fd, "r");
  ASSERT_TRUE(frames_arrive(fd, 2));
  close(fd);
}

TEST(Stream, ASecondClientIsQueuedButNeverServed) {
  ServerProcess server(server_command);
  const int first = connect_to_server(server, kStartLimit);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(frames_arrive(first, 1));
  const int second = connect_once();
  ASSERT_GE(second, 0) << "the listening socket should still queue connections";
  send_bytes(second, "zz");
  EXPECT_EQ(bytes_within(second, kQuiet), 0U);
  send_bytes(first, "a");
  ASSERT_TRUE(frames_arrive(first, 1));
  EXPECT_EQ(bytes_within(second, kQuiet), 0U);
  EXPECT_TRUE(server.running());
  close(second);
  close(first);
}

// Requests enough to keep the server sending into a client that reads next to nothing.
void flood_with_requests(int fd) {
  send_bytes(fd, std::string(2000, 'r'));
  read_bytes(fd, 100, kReadLimit);
}

struct Departure {
  const char* name;
  void (*leave)(int fd);
  int receive_buffer;  // small, so that the server is still sending when the client leaves
  bool reset;          // a reset between frames carries the platform's own code
};

TEST(Ending, TheClientLeavingEndsTheRunWithTheRecvMessage) {
  const Departure departures[] = {
      {"close between frames", [](int fd) { close(fd); }, 0, false},
      {"reset between frames", reset_connection, 0, true},
      {"close in the middle of a frame",
       [](int fd) {
         flood_with_requests(fd);
         close(fd);
       },
       2048, false},
      {"reset in the middle of a frame",
       [](int fd) {
         flood_with_requests(fd);
         reset_connection(fd);
       },
       2048, false},
  };
  for (const Departure& d : departures) {
    SCOPED_TRACE(d.name);
    ServerProcess server(server_command);
    const int fd = connect_to_server(server, kStartLimit, d.receive_buffer);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(frames_arrive(fd, 1));
    d.leave(fd);
    expect_failure(server, "recv", d.reset ? platform.connection_reset : -1);
  }
}

TEST(Ending, AClientThatFloodsRequestsAndLeavesIsNoticedAtOnce) {
  if (!platform.reset_drops_queued_requests) {
    GTEST_SKIP() << "this server serves the queued requests first, some minutes of them";
  }
  ServerProcess server(server_command);
  const int fd = connect_to_server(server, kStartLimit, 2048);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(frames_arrive(fd, 1));
  // Hundreds of kilobytes of requests, none of whose frames is read: the close resets the
  // connection, and the server's next send finds the client gone.
  EXPECT_GT(send_until_full(fd, 'r', 1U << 20U), 100000U);
  close(fd);
  // The reset code, not the leftover code of the last failed send that a drained queue gives.
  expect_failure(server, "recv", platform.connection_reset);

  ChildProcess next(server_command);  // right after, without waiting for the port
  const int next_client = connect_to_server(next, kStartLimit);
  ASSERT_GE(next_client, 0) << "standard output: " << next.standard_output();
  EXPECT_TRUE(frames_arrive(next_client, 1));
  close(next_client);
}

TEST(Ending, ABusyPortFailsTheBind) {
  SCOPED_TRACE("held by a plain listener");
  {
    const int holder = bind_port_1433(INADDR_ANY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(listen(holder, 1), 0);
    ChildProcess server(server_command);  // started against the held port on purpose
    expect_failure(server, "bind", platform.address_in_use);
    close(holder);
  }
  SCOPED_TRACE("held by another server");
  {
    ServerProcess first(server_command);
    const int fd = connect_to_server(first, kStartLimit);
    ASSERT_GE(fd, 0);
    ChildProcess second(server_command);  // started against the held port on purpose
    expect_failure(second, "bind", platform.address_in_use);
    ASSERT_TRUE(frames_arrive(fd, 1));
    close(fd);
  }
}

TEST(Ending, AStoppedServerCanBeStartedAgainAtOnce) {
  ServerProcess first(server_command);
  const int old_client = connect_to_server(first, kStartLimit);
  ASSERT_GE(old_client, 0);
  ASSERT_TRUE(frames_arrive(old_client, 1));
  // Stopped while its client is still connected, the old connection lingers on port 1433.
  first.stop(SIGTERM);
  close(old_client);

  ServerProcess second(server_command);
  const int fd = connect_to_server(second, kStartLimit);
  ASSERT_GE(fd, 0) << "standard output: " << second.standard_output();
  ASSERT_TRUE(frames_arrive(fd, 1));
  close(fd);
}

TEST(Ending, EachCheckedCallReportsItsOwnFailure) {
  if (fail_call_library.empty()) GTEST_SKIP() << "no way to inject failures into this server";
  struct Injected {
    const char* call;
    int errno_code;
    const char* reported_call;
    int reported_code;
  };
  const Injected cases[] = {
      {"socket", 13, "socket", 13},  // EACCES
      {"bind", 99, "bind", 99},      // EADDRNOTAVAIL
      {"listen", 95, "listen", 95},  // EOPNOTSUPP
      // An unchecked failed accept: the sends fail silently, the read reports EBADF.
      {"accept", 103, "recv", 9},
  };
  for (const Injected& c : cases) {
    SCOPED_TRACE(c.call);
    ServerProcess server(server_command,
                         {"LD_PRELOAD=" + fail_call_library, std::string("FAIL_CALL=") + c.call,
                          "FAIL_ERRNO=" + std::to_string(c.errno_code)});
    expect_failure(server, c.reported_call, c.reported_code);
  }
}

}  // namespace

// Options, before "--": --fail-call=LIBRARY, and --windows for a server that speaks with
// Windows Sockets' codes and ends its lines with CR LF.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--fail-call=", 0) == 0) {
      fail_call_library = arg.substr(std::strlen("--fail-call="));
    } else if (arg == "--windows") {
      // Windows reports a reset as 10054, but Wine, where this suite meets the Windows build,
      // makes it a plain close, code 0.
      // Wine also serves the queued requests of a reset connection, as Linux alone would.
      platform = Platform{"\r\n", 10048, -1, false};
    } else {
      fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  for (++i; i < argc; ++i) server_command.emplace_back(argv[i]);
  if (server_command.empty()) {
    fprintf(stderr, "usage: %s [--fail-call=LIBRARY] [--windows] -- SERVER_COMMAND...\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
