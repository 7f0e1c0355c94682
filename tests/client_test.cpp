// joint_client as its users run it: against the real server, against small servers that break
// the wire rules, and with bad arguments. The client command follows "--" on the command
// line; the server is the one built beside it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "first_frame.h"
#include "loopback_client.h"

namespace {

std::vector<std::string> client_command;
std::string newline = "\n";

const milliseconds kStartLimit(30000);
const milliseconds kEndLimit(60000);

struct ClientRun {
  int status = -1;  // the exit status, or -1 when the client did not end by itself
  std::string out;
  std::string err;
};

ClientRun run_client(const std::vector<std::string>& args) {
  std::vector<std::string> command(client_command);
  command.insert(command.end(), args.begin(), args.end());
  ChildProcess client(command);
  const int status = client.wait_for_exit(kEndLimit);
  return {status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, client.standard_output(),
          client.standard_error()};
}

// The line endings of the platform the client runs on.
std::string lines(std::string text) {
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += newline.size()) {
    text.replace(at, 1, newline);
  }
  return text;
}

// A one-connection server in a thread that sends bytes, then either closes at once or
// waits for the client to close first.
class FakeServer {
 public:
  FakeServer(std::string bytes, bool close_at_once)
      : listener_(await_free_port(kStartLimit) ? bind_port_1433(INADDR_LOOPBACK) : -1) {
    listening_ = listener_ >= 0 && listen(listener_, 1) == 0;
    thread_ = std::thread([this, bytes = std::move(bytes), close_at_once] {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      send_bytes(fd, bytes);
      if (!close_at_once) bytes_within(fd, kEndLimit);
      close(fd);
    });
  }
  ~FakeServer() {
    shutdown(listener_, SHUT_RDWR);  // ends an accept that no client answered
    thread_.join();
    close(listener_);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  [[nodiscard]] bool listening() const { return listening_; }

 private:
  int listener_;
  bool listening_ = false;
  std::thread thread_;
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

const char kJsonLine[] =
    "{\"head\": [0.101, 0.202, 0.303], \"torso\": [1.101, 1.202, 1.303], "
    "\"left_shoulder\": [2.101, 2.202, 2.303], \"right_shoulder\": [3.101, 3.202, 3.303], "
    "\"left_elbow\": [4.101, 4.202, 4.303], \"right_elbow\": [5.101, 5.202, 5.303], "
    "\"left_hand\": [6.101, 6.202, 6.303], \"right_hand\": [7.101, 7.202, 7.303], "
    "\"left_hip\": [8.101, 8.202, 8.303], \"right_hip\": [9.101, 9.202, 9.303], "
    "\"left_knee\": [10.101, 10.202, 10.303], \"right_knee\": [11.101, 11.202, 11.303], "
    "\"left_foot\": [12.101, 12.202, 12.303], \"right_foot\": [13.101, 13.202, 13.303]}\n";

// Waits until the server listens by asking the system, not the server: binding fails once it
// holds the port, while a connection of the test's own would be the one client it serves.
bool await_listener(ChildProcess& server) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (server.running() && std::chrono::steady_clock::now() < deadline) {
    const int probe = bind_port_1433(INADDR_ANY);
    if (probe < 0) return true;
    close(probe);
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

TEST(Client, ShowsTheRealServersFrames) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, kTable},
      {{"localhost", "1433"}, kTable},
      {{"--json", "--count", "3"}, std::string(kJsonLine) + kJsonLine + kJsonLine},
      {{"--check", "--count", "50", "--rate", "1000"},
       "50 frames from 127.0.0.1:1433, every slot well-formed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    ServerProcess server({JOINT_SERVER_PATH});
    ASSERT_TRUE(await_listener(server));
    const ClientRun run = run_client(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, lines(c.out));
    EXPECT_EQ(run.err, "");
  }
}

TEST(Client, ReportsEachKindOfFailureWithItsOwnStatus) {
  std::string bad_second_frame = kFrame + kFrame;
  bad_second_frame[336 + 251] = 'x';  // frame 2, left_knee's y
  const struct {
    const char* name;
    std::string served;  // what a fake server sends; nothing listens when empty
    std::vector<std::string> args;
    int status;
    std::string err_start;
  } cases[] = {
      {"no server", "", {}, 3, "joint_client: no server at 127.0.0.1:1433 (connect() error "},
      {"ends in the middle of a frame",
       kFrame.substr(0, 120),
       {},
       4,
       "joint_client: the connection ended in frame 1 after 120 of 336 bytes\n"},
      {"ends between frames",
       kFrame,
       {"--count", "2"},
       4,
       "joint_client: the connection ended in frame 2 after 0 of 336 bytes\n"},
      {"malformed slot",
       bad_second_frame,
       {"--check", "--count", "2"},
       1,
       "joint_client: frame 2, joint left_knee, axis y, byte 251 of the frame: a decimal "
       "that is not a digit (slot \"10.x02,\\0\")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FakeServer> fake;
    if (!c.served.empty()) {
      // The thread closes at once only where the test is about a connection that ends.
      fake = std::make_unique<FakeServer>(c.served, c.status == 4);
      ASSERT_TRUE(fake->listening());
    }
    const ClientRun run = run_client(c.args);
    EXPECT_EQ(run.status, c.status);
    const std::string expected = lines(c.err_start);
    EXPECT_EQ(run.err.substr(0, expected.size()), expected);
  }
}

TEST(Client, GivesUpOnAServerBusyWithAnotherClient) {
  ServerProcess server({JOINT_SERVER_PATH});
  const int first = connect_to_server(server, kStartLimit);
  ASSERT_GE(first, 0);
  const ClientRun run = run_client({"--timeout", "0.5"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, lines("joint_client: no data for 0.5 s in frame 1 after 0 of 336 bytes (a "
                           "server serves one client at a time)\n"));
  close(first);
}

TEST(Client, RejectsBadArgumentsAndExplainsItself) {
  const std::vector<std::string> bad[] = {
      {"--count"},
      {"--count", "0"},
      {"--count", "2x"},
      {"--rate", "-1"},
      {"--rate", "inf"},
      {"--timeout", "0"},
      {"--bogus"},
      {"127.0.0.1", "0"},
      {"127.0.0.1", "70000"},
      {"host", "1433", "extra"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const ClientRun run = run_client(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("joint_client: ", 0), 0U) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
  const ClientRun help = run_client({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: joint_client", 0), 0U);
  EXPECT_NE(help.out.find("--check"), std::string::npos);
}

}  // namespace

// Options, before "--": --windows for a client whose lines end in CR LF.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--windows") == 0) newline = "\r\n";
  }
  for (++i; i < argc; ++i) client_command.emplace_back(argv[i]);
  if (client_command.empty()) {
    std::fprintf(stderr, "usage: %s [--windows] -- CLIENT_COMMAND...\n", argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
