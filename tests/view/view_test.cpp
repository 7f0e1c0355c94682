// joint_view as a server and a client, over real sockets: its command line, the HTTP side
// (only GET of the page's files and the event stream; 404, refusals and bounded requests,
// after each of which the page is still served), the events a page receives against the
// stream that was sent, joint_client's words for each way a stream ends, and --reconnect.
// The view command follows "--" on the command line; the player and the client are the
// ones built beside it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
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
#include "lasted_at_least.h"
#include "port_1433.h"
#include "socket.h"
#include "suite_command_line.h"
#include "test_limits.h"

namespace {

using nlohmann::json;
using namespace std::string_literals;

std::vector<std::string> view_command;

constexpr int kStopped = 0;
constexpr int kCannotListen = 1;
constexpr int kBadArgument = 2;

// The exit status of a run that ends by itself, or -1.
int exit_status(ChildProcess& program) {
  const int status = program.wait_for_exit(kEndLimit);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A joint_player of its own, on loopback and a port it picks.
class PlayerRun {
 public:
  explicit PlayerRun(const std::vector<std::string>& args)
      : process_(on_a_port_of_its_own({JOINT_PLAYER_PATH}, with_args({"--quiet"}, args))),
        port_(await_announced_port(process_, kStartLimit)) {}
  [[nodiscard]] int port() const { return port_; }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  int port_;
};

// A joint_view serving on loopback, on a port it picks, with args after that (which may
// name another --listen).
class ViewRun {
 public:
  explicit ViewRun(const std::vector<std::string>& args)
      : process_(with_args(with_args(view_command, {"--listen", "127.0.0.1:0"}), args)) {
    static const std::regex line("^open http://([0-9.]+):([0-9]+)/\n");
    eventually(kStartLimit, [&] {
      std::smatch match;
      const std::string out = process_.standard_output();
      if (std::regex_search(out, match, line)) {
        address_ = match[1].str();
        port_ = std::stoi(match[2].str());
        return true;
      }
      return !process_.running();
    });
  }
  [[nodiscard]] int port() const { return port_; }
  // The address it serves on, as it says it.
  [[nodiscard]] const std::string& address() const { return address_; }
  ChildProcess& process() { return process_; }
  // Whether its standard error comes to hold text within the read limit.
  bool says(const std::string& text) {
    return eventually(kReadLimit,
                      [&] { return process_.standard_error().find(text) != std::string::npos; });
  }

 private:
  ChildProcess process_;
  std::string address_;
  int port_ = -1;
};

// What came back for one request: the status (0 when none came) and everything after it.
struct Answer {
  int status = 0;
  std::string headers;
  std::string body;
};

Answer parse_answer(const std::string& bytes) {
  Answer answer;
  static const std::regex status_line("^HTTP/1\\.[01] ([0-9]{3}) ");
  std::smatch match;
  if (!std::regex_search(bytes, match, status_line)) return answer;
  answer.status = std::stoi(match[1].str());
  const std::size_t end = bytes.find("\r\n\r\n");
  answer.headers = bytes.substr(0, end);
  if (end != std::string::npos) answer.body = bytes.substr(end + 4);
  return answer;
}

// A connection to address:port, with a receive buffer of that many bytes if not 0, or an
// invalid socket.
Socket connect_to(const std::string& address, int port, int receive_buffer = 0) {
  Socket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  if (!s.valid() || inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 ||
      (receive_buffer > 0 &&
       setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer) != 0) ||
      connect(s.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    return {};
  }
  return s;
}

// The bytes that come back for request, sent on a connection of its own to address:port,
// read until the server ends the connection or the read limit passes.
std::string bytes_back(const std::string& request, int port,
                       const std::string& address = "127.0.0.1") {
  const Socket s = connect_to(address, port);
  if (!s.valid() || !send_bytes(s.fd(), request)) return {};
  return read_bytes(s.fd(), 1U << 20U, kReadLimit);
}

// Sends request on a connection of its own and reads the answer until the server ends the
// connection (every request here asks it to) or the read limit passes.
Answer send_request(int port, const std::string& request) {
  return parse_answer(bytes_back(request, port));
}

// The Host header a browser sends for the page at 127.0.0.1:port.
std::string host_header(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

Answer get(int port, const std::string& path) {
  return send_request(
      port, "GET " + path + " HTTP/1.1\r\n" + host_header(port) + "Connection: close\r\n\r\n");
}

// How many answers bytes hold: their status lines.
std::size_t status_lines(const std::string& bytes) {
  static const std::regex line("(^|\r\n)HTTP/1\\.[01] [0-9]{3} ");
  return static_cast<std::size_t>(std::distance(
      std::sregex_iterator(bytes.begin(), bytes.end(), line), std::sregex_iterator()));
}

// The value of a header of an answer, "" when it has none.
std::string header(const Answer& answer, const std::string& name) {
  const std::regex line("\r\n" + name + ": ([^\r]*)", std::regex::icase);
  std::smatch match;
  return std::regex_search(answer.headers, match, line) ? match[1].str() : "";
}

// The page's event stream as a page reads it, over HTTP/1.0 so that it comes unchunked;
// headers are more request headers, host the Host header's value, and receive_buffer the
// bytes the socket may hold unread (0: the system's choice).
class EventStream {
 public:
  explicit EventStream(int port, const std::string& headers = "", const std::string& host = "",
                       const std::string& address = "127.0.0.1", int receive_buffer = 0)
      : socket_(connect_to(address, port, receive_buffer)) {
    const std::string named = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
    if (socket_.valid()) {
      send_bytes(socket_.fd(),
                 "GET /events HTTP/1.0\r\nHost: " + named + "\r\n" + headers + "\r\n");
    }
  }
  // The next event of type, its data parsed, skipping the others; null when none came
  // within limit.
  json next(const std::string& type, std::chrono::milliseconds limit = kReadLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::size_t end = buffer_.find("\n\n", start_);
      if (end != std::string::npos) {
        const std::string event = buffer_.substr(start_, end - start_);
        start_ = end + 2;
        const std::string prefix = "event: " + type + "\ndata: ";
        if (event.rfind(prefix, 0) == 0) return json::parse(event.substr(prefix.size()));
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !socket_.valid()) return nullptr;
      pollfd p{socket_.fd(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) != 1) return nullptr;
      char chunk[65536];
      const ssize_t n = recv(socket_.fd(), chunk, sizeof chunk, 0);
      if (n <= 0) return nullptr;  // the stream has ended
      buffer_.append(chunk, static_cast<std::size_t>(n));
      if (start_ == 0) {
        const std::size_t headers_end = buffer_.find("\r\n\r\n");
        if (headers_end != std::string::npos) start_ = headers_end + 4;
      }
    }
  }
  // The next state event in phase, skipping others; null when none came within limit.
  json next_state(const std::string& phase, std::chrono::milliseconds limit = kReadLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      json state = next("state", left);
      if (state.is_null() || state["phase"] == phase) return state;
    }
  }
  [[nodiscard]] const std::string& received() const { return buffer_; }

 private:
  Socket socket_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// The texts of a frame as the page gets them, one a slot, from 336 bytes of slots.
std::vector<std::string> texts_of(const std::string& frame) {
  std::vector<std::string> texts;
  for (std::size_t slot = 0; slot < 42; ++slot) {
    std::string text = frame.substr(slot * 8, 8);
    text = text.substr(0, text.find('\0'));
    if (!text.empty() && text.back() == ',') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

TEST(ViewCommandLine, VersionAndHelp) {
  ChildProcess version(with_args(view_command, {"--version"}));
  EXPECT_EQ(exit_status(version), kStopped);
  EXPECT_EQ(version.standard_output(), "joint_view " JOINT_VERSION "\n");
  ChildProcess help(with_args(view_command, {"--help"}));
  EXPECT_EQ(exit_status(help), kStopped);
  EXPECT_EQ(help.standard_output().rfind("usage: joint_view [OPTION]... [HOST] [PORT]\n", 0), 0U);
  EXPECT_NE(help.standard_output().find("Exit status: 0 stopped"), std::string::npos);
}

struct BadArguments {
  const char* name;
  std::vector<std::string> args;
  const char* message;  // joint_view's line, without "joint_view: " and " (see --help)"
};
PRINT_ROW_AS_ITS_NAME(BadArguments)

class ViewBadArguments : public ::testing::TestWithParam<BadArguments> {};

TEST_P(ViewBadArguments, RefusedWithStatus2AndOneLine) {
  ChildProcess run(with_args(view_command, GetParam().args));
  EXPECT_EQ(exit_status(run), kBadArgument);
  EXPECT_EQ(run.standard_error(),
            std::string("joint_view: ") + GetParam().message + " (see --help)\n");
  EXPECT_EQ(run.standard_output(), "");
}

const char kListenForm[] =
    "--listen must be ADDR:PORT, an IPv4 address and a port from 0 to 65535 (such as "
    "127.0.0.1:8080), not ";

INSTANTIATE_TEST_SUITE_P(
    Table, ViewBadArguments,
    ::testing::Values(
        // A missing value and an unknown option, in the words of every program.
        BadArguments{"ListenNoValue", {"--listen"}, "--listen needs a value"},
        BadArguments{
            "RateZero", {"--rate", "0"}, "--rate must be a number from 0.001 to 1000000, not '0'"},
        BadArguments{
            "RateWithPush", {"--push", "--rate", "5"}, "--rate paces requests; --push sends none"},
        BadArguments{"TimeoutZero",
                     {"--timeout", "0"},
                     "--timeout must be a number from 0.001 to 86400, not '0'"},
        BadArguments{"ReconnectTooOften",
                     {"--reconnect", "0.01"},
                     "--reconnect must be a number from 0.1 to 86400, not '0.01'"},
        BadArguments{"UnknownOption", {"--frames"}, "unknown option '--frames'"},
        BadArguments{"PortZero",
                     {"127.0.0.1", "0"},
                     "the port must be a whole number from 1 to 65535, not '0'"},
        BadArguments{"NegativePort",
                     {"127.0.0.1", "-1"},
                     "the port must be a whole number from 1 to 65535, not '-1'"},
        BadArguments{"TooMany", {"127.0.0.1", "1", "2"}, "too many arguments: '2'"},
        BadArguments{"EmptyHost", {""}, "the host must not be empty"},
        BadArguments{"NewlineShownEscaped",
                     {"--rate", "1\n"},
                     "--rate must be a number from 0.001 to 1000000, not '1\\n'"}),
    CaseName());

// --listen takes an IPv4 address and a port alone, and names the form it wants.
TEST(ViewCommandLine, ListenRefusalsNameTheForm) {
  for (const char* value : {"127.0.0.1", "127.0.0.1:65536", "127.0.0.1:", "localhost:80",
                            "127.0.0.01:80", ":80", "80", "127.0.0.1:+80", "127.0.0.1:80:80"}) {
    ChildProcess run(with_args(view_command, {"--listen", value}));
    EXPECT_EQ(exit_status(run), kBadArgument) << value;
    EXPECT_EQ(run.standard_error(),
              "joint_view: " + std::string(kListenForm) + "'" + value + "' (see --help)\n");
  }
}

TEST(ViewListening, AnnouncesThePortItGotAndServesThePage) {
  PlayerRun player({"--motion", "circle"});
  ViewRun view({"127.0.0.1", std::to_string(player.port())});
  ASSERT_GT(view.port(), 0) << view.process().standard_error();
  const Answer page = get(view.port(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, file_bytes(PAGE_DIR "/index.html"));
  EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff");
  EXPECT_NE(header(page, "Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  for (const auto& [path, file, type] :
       {std::tuple{"/view.js", "view.js", "text/javascript; charset=utf-8"},
        std::tuple{"/view.css", "view.css", "text/css; charset=utf-8"}}) {
    const Answer answer = get(view.port(), path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.body, file_bytes(std::string(PAGE_DIR "/") + file)) << path;
    EXPECT_EQ(header(answer, "Content-Type"), type) << path;
  }
  // The page names no file from elsewhere: every script and style it loads is one of these.
  EXPECT_EQ(page.body.find("http"), std::string::npos);
  EXPECT_EQ(file_bytes(PAGE_DIR "/view.js").find("http"), std::string::npos);
}

TEST(ViewListening, ABusyAddressEndsTheRunWithStatus1) {
  ViewRun first({});
  ASSERT_GT(first.port(), 0);
  const std::string address = "127.0.0.1:" + std::to_string(first.port());
  ChildProcess second(with_args(view_command, {"--listen", address}));
  EXPECT_EQ(exit_status(second), kCannotListen);
  EXPECT_EQ(second.standard_error(),
            "joint_view: cannot listen on " + address + ": bind() error 98\n");
  EXPECT_EQ(get(first.port(), "/").status, 200);
}

TEST(ViewListening, SigtermSigintAndSighupStopItWithStatus0WhilePagesWatch) {
  PlayerRun player({"--motion", "circle", "--push", "100"});
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ViewRun view({"--push", "127.0.0.1", std::to_string(player.port())});
    ASSERT_GT(view.port(), 0);
    EventStream page(view.port());
    ASSERT_FALSE(page.next("frame").is_null());
    kill(view.process().pid(), signal);
    EXPECT_EQ(exit_status(view.process()), kStopped) << signal;
    EXPECT_EQ(view.process().standard_error(), "") << signal;
  }
}

// One player and one view for every case of a suite, started with it; after each case the
// page is still served.
template <typename Base>
class WithSharedView : public Base {
 protected:
  static void SetUpTestSuite() {
    player_ = new PlayerRun({"--motion", "circle"});
    view_ = new ViewRun({"127.0.0.1", std::to_string(player_->port())});
  }
  static void TearDownTestSuite() {
    delete view_;
    view_ = nullptr;
    delete player_;
    player_ = nullptr;
  }
  void SetUp() override { ASSERT_GT(view_->port(), 0); }
  void TearDown() override {
    EXPECT_EQ(get(view_->port(), "/").status, 200) << "the page is no longer served";
    EXPECT_TRUE(view_->process().running());
  }
  static int port() { return view_->port(); }

 private:
  static inline PlayerRun* player_ = nullptr;
  static inline ViewRun* view_ = nullptr;
};

// Every request for something but the page's files and its events gets 404, and every
// method but GET and HEAD 405, on a connection that then ends.
class ViewRefusals : public WithSharedView<::testing::Test> {};

TEST_F(ViewRefusals, AnyOtherPathIs404) {
  for (const char* path : {"/index.html", "/view.js/", "/VIEW.JS", "//", "/events/", "/events/x",
                           "/favicon.ico", "/../view.js", "/%2e%2e/etc/passwd", "/page/view.js",
                           "/view.js%00", "/view%2ejs", "/etc/passwd"}) {
    const Answer answer = get(port(), path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.body, "not found\n") << path;
  }
}

// HEAD has GET's answer without its body, the event stream's included.
TEST_F(ViewRefusals, HeadIsAnsweredAsGetWithoutTheBody) {
  for (const auto& [path, file] : {std::pair{"/", "index.html"}, std::pair{"/view.js", "view.js"},
                                   std::pair{"/view.css", "view.css"}}) {
    const Answer got = get(port(), path);
    const Answer head = send_request(port(), std::string("HEAD ") + path + " HTTP/1.1\r\n" +
                                                 host_header(port()) + "Connection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200) << path;
    EXPECT_EQ(head.body, "") << path;
    EXPECT_EQ(header(head, "Content-Type"), header(got, "Content-Type")) << path;
    EXPECT_EQ(header(head, "Content-Length"),
              std::to_string(file_bytes(std::string(PAGE_DIR "/") + file).size()))
        << path;
  }
  const Answer events = send_request(
      port(), "HEAD /events HTTP/1.1\r\n" + host_header(port()) + "Connection: close\r\n\r\n");
  EXPECT_EQ(events.status, 200);
  EXPECT_EQ(header(events, "Content-Type"), "text/event-stream");
  EXPECT_EQ(events.body, "");
}

TEST_F(ViewRefusals, OnlyGetAndHeadAreServed) {
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE"}) {
    const Answer answer =
        send_request(port(), std::string(method) + " / HTTP/1.1\r\n" + host_header(port()) +
                                 "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_EQ(header(answer, "Allow"), "GET, HEAD") << method;
  }
  const Answer with_body = send_request(
      port(), "GET / HTTP/1.1\r\n" + host_header(port()) + "Content-Length: 5\r\n\r\nhello");
  EXPECT_EQ(with_body.status, 400);
  EXPECT_EQ(with_body.body, "a request here carries no body\n");
}

// A request the view refuses, "@HOST@" standing for its own Host header.
struct HostileRequest {
  const char* name;
  std::string request;
  int status;
};
PRINT_ROW_AS_ITS_NAME(HostileRequest)

class ViewHostileRequests : public WithSharedView<::testing::TestWithParam<HostileRequest>> {};

// Each is answered once, with its status, and the connection ends: nothing after it is read
// as a request, and no second status line follows.
TEST_P(ViewHostileRequests, AreAnsweredOnceAndTheConnectionEnds) {
  std::string request = GetParam().request;
  for (std::size_t at = request.find("@HOST@"); at != std::string::npos;
       at = request.find("@HOST@")) {
    request.replace(at, 6, host_header(port()));
  }
  const std::string bytes = bytes_back(request, port());
  EXPECT_EQ(parse_answer(bytes).status, GetParam().status) << bytes;
  EXPECT_EQ(status_lines(bytes), 1U) << bytes;
}

const std::string kNextRequest = "GET /view.css HTTP/1.1\r\n@HOST@\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ViewHostileRequests,
    ::testing::Values(
        HostileRequest{
            "TwoLengthsZeroFirst",
            "GET / HTTP/1.1\r\n@HOST@Content-Length: 0\r\nContent-Length: 7\r\n\r\n" + kNextRequest,
            400},
        HostileRequest{
            "TwoLengthsSevenFirst",
            "GET / HTTP/1.1\r\n@HOST@Content-Length: 7\r\nContent-Length: 0\r\n\r\n" + kNextRequest,
            400},
        HostileRequest{"NulInThePath", "GET /view.css\0.html HTTP/1.1\r\n@HOST@\r\n"s, 400},
        HostileRequest{"NulInTheQuery", "GET /view.css?a\0b HTTP/1.1\r\n@HOST@\r\n"s, 400},
        HostileRequest{"FiveThousandEmptyArguments",
                       "GET /?" + std::string(5000, '&') + " HTTP/1.1\r\n@HOST@\r\n", 414},
        HostileRequest{"NoHost", "GET / HTTP/1.1\r\n\r\n" + kNextRequest, 400},
        HostileRequest{"NoHostInHttp10", "GET / HTTP/1.0\r\n\r\n", 400},
        HostileRequest{"ALongPath", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n@HOST@\r\n",
                       414},
        HostileRequest{"ALongHeader",
                       "GET / HTTP/1.1\r\n@HOST@X-Long: " + std::string(100000, 'b') + "\r\n\r\n",
                       431},
        HostileRequest{"ManyHeaders",
                       [] {
                         std::string request = "GET / HTTP/1.1\r\n@HOST@";
                         for (int i = 0; i < 2000; ++i) {
                           request += "X-" + std::to_string(i) + ": value\r\n";
                         }
                         return request + "\r\n";
                       }(),
                       431}),
    CaseName());

// A query is no part of a path, and a short one is no fault.
TEST_F(ViewRefusals, AQueryIsIgnored) {
  const Answer answer = get(port(), "/view.css?v=2&" + std::string(98, '&'));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, file_bytes(PAGE_DIR "/view.css"));
}

TEST_F(ViewRefusals, AMalformedRequestIsRefused) {
  for (const std::string& request :
       {"GARBAGE\r\n\r\n"s, "GET / HTTP/1.1\r\n" + host_header(port()) + "No colon\r\n\r\n",
        "GET / HTTP/9.9\r\n" + host_header(port()) + "\r\n",
        "GET /\xff\x01 HTTP/1.1\r\n" + host_header(port()) + "\r\n"}) {
    const Socket s = connect_once(0, port());
    ASSERT_TRUE(s.valid());
    send_bytes(s.fd(), request);
    const Answer answer = parse_answer(read_bytes(s.fd(), 1U << 20U, kReadLimit));
    // Refused with a status of the client's fault (or 505 for a version not served), or
    // the connection ended without one.
    if (answer.status != 0) {
      EXPECT_GE(answer.status, 400) << request;
      EXPECT_LE(answer.status, 505) << request;
    }
    EXPECT_TRUE(ends_within(s.fd(), kReadLimit)) << request;
  }
  // Bytes that are no HTTP at all.
  const Socket s = connect_once(0, port());
  send_bytes(s.fd(), std::string("\0\x01\x02\xff\r\n\r\n", 8));
  const Answer answer = parse_answer(read_bytes(s.fd(), 1U << 20U, kReadLimit));
  EXPECT_TRUE(answer.status == 0 || answer.status == 400) << answer.status;
}

TEST_F(ViewRefusals, AClientThatStopsHalfwayHoldsNoOneUpAndIsDropped) {
  const Socket idle = connect_once(0, port());
  ASSERT_TRUE(idle.valid());
  send_bytes(idle.fd(), "GET / HT");
  EXPECT_EQ(get(port(), "/").status, 200);
  // Dropped once its 5 s for the headers have passed; the bound is the end limit, 12 times
  // that.
  EXPECT_TRUE(ends_within(idle.fd(), kEndLimit));
}

// The hosts a view answers, by how it is served: "@PORT@" stands for its port.
struct HostCase {
  const char* name;
  std::vector<std::string> args;  // after --listen 127.0.0.1:0
  std::vector<std::string> answered;
  std::vector<std::string> refused;
};
PRINT_ROW_AS_ITS_NAME(HostCase)

class ViewHosts : public ::testing::TestWithParam<HostCase> {};

std::string with_port(std::string text, int port) {
  for (std::size_t at = text.find("@PORT@"); at != std::string::npos; at = text.find("@PORT@")) {
    text.replace(at, 6, std::to_string(port));
  }
  return text;
}

// The machine's IPv4 addresses but those of loopback, each with ":@PORT@".
std::vector<std::string> own_addresses() {
  std::vector<std::string> found;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return found;
  for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr &&
        std::string(text).rfind("127.", 0) != 0) {
      found.push_back(std::string(text) + ":@PORT@");
    }
  }
  freeifaddrs(interfaces);
  return found;
}

// A page or an event stream is served only to a Host the view is served under, host and port
// both, and its event stream to a page of that origin; any other Host gets 421. Every request
// goes to 127.0.0.1, or to the address served on: the Host alone tells them apart.
TEST_P(ViewHosts, OnlyTheHostsItIsServedUnderAreAnswered) {
  HostCase hosts = GetParam();
  if (std::string(hosts.name) == "EveryAddress") {
    for (const std::string& address : own_addresses()) hosts.answered.push_back(address);
  }
  ViewRun view(hosts.args);
  ASSERT_GT(view.port(), 0) << view.process().standard_error();
  const std::string address = view.address() == "0.0.0.0" ? "127.0.0.1" : view.address();
  for (const std::string& named : hosts.answered) {
    const std::string host = with_port(named, view.port());
    const Answer page = parse_answer(bytes_back(
        "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", view.port(), address));
    EXPECT_EQ(page.status, 200) << host;
    EXPECT_EQ(page.body, file_bytes(PAGE_DIR "/index.html")) << host;
    EventStream events(view.port(), "Origin: http://" + host + "\r\n", host, address);
    EXPECT_FALSE(events.next("state").is_null()) << host << ": " << events.received();
  }
  for (const std::string& named : hosts.refused) {
    const std::string host = with_port(named, view.port());
    for (const char* path : {"/", "/events"}) {
      const Answer answer = parse_answer(
          bytes_back(std::string("GET ") + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
                     view.port(), address));
      EXPECT_EQ(answer.status, 421) << host << " " << path;
      EXPECT_EQ(answer.body, "joint_view is not served under that host\n") << host << " " << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewHosts,
    ::testing::Values(
        HostCase{"Loopback",
                 {},
                 {"127.0.0.1:@PORT@", "localhost:@PORT@", "LocalHost:@PORT@"},
                 {"rebind.attacker.example:@PORT@", "127.0.0.1", "127.0.0.1:1", "localhost",
                  "127.0.0.2:@PORT@", "[::1]:@PORT@", "127.0.0.1:@PORT@:@PORT@",
                  "127.0.0.1.:@PORT@", "0.0.0.0:@PORT@", "127.0.0.1:0@PORT@", ""}},
        HostCase{"AnotherLoopbackAddress",
                 {"--listen", "127.0.0.2:0"},
                 {"127.0.0.2:@PORT@", "127.0.0.1:@PORT@", "localhost:@PORT@"},
                 {"127.0.0.3:@PORT@", "rebind.attacker.example:@PORT@"}},
        HostCase{"EveryAddress",
                 {"--listen", "0.0.0.0:0"},
                 {"127.0.0.1:@PORT@", "localhost:@PORT@", "0.0.0.0:@PORT@"},
                 {"rebind.attacker.example:@PORT@", "192.0.2.1:@PORT@", "127.0.0.1:1"}},
        HostCase{"AnyHost",
                 {"--any-host"},
                 {"rebind.attacker.example:@PORT@", "127.0.0.1:1", "example"},
                 {}}),
    CaseName());

// The event stream is refused, 403, to a page of another origin, which a browser names in
// Origin; a request without one is no browser's and is served. The page's files are not
// refused for it: a page of another site may link to the view.
TEST(ViewOrigins, TheEventStreamIsForTheViewsOwnPage) {
  ViewRun view({});
  ViewRun any_host({"--any-host"});
  ASSERT_GT(view.port(), 0);
  ASSERT_GT(any_host.port(), 0);
  for (const char* origin :
       {"http://rebind.attacker.example:@PORT@", "null", "https://127.0.0.1:@PORT@",
        "http://127.0.0.1:1", "http://127.0.0.1:@PORT@/", "127.0.0.1:@PORT@"}) {
    const std::string named = with_port(origin, view.port());
    const Answer answer =
        send_request(view.port(), "GET /events HTTP/1.1\r\n" + host_header(view.port()) +
                                      "Origin: " + named + "\r\n\r\n");
    EXPECT_EQ(answer.status, 403) << named;
    EXPECT_EQ(answer.body, "the event stream is for joint_view's own page\n") << named;
    const Answer page =
        send_request(view.port(), "GET / HTTP/1.1\r\n" + host_header(view.port()) +
                                      "Origin: " + named + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(page.status, 200) << named;
  }
  EventStream foreign(
      any_host.port(),
      "Origin: " + with_port("http://rebind.attacker.example:@PORT@\r\n", any_host.port()));
  EXPECT_FALSE(foreign.next("state").is_null()) << foreign.received();
}

// An event stream past the 256 served is told that the view is full, and when to come back,
// and ends, while the page is still served at once; once a stream has gone, one more is.
TEST(ViewLimits, PastTheCapAnEventStreamIsToldTheViewIsFull) {
  PlayerRun player({"--motion", "circle", "--push", "30"});
  ViewRun view({"--push", "127.0.0.1", std::to_string(player.port())});
  ASSERT_GT(view.port(), 0);
  std::vector<std::unique_ptr<EventStream>> pages;
  for (int i = 0; i < 256; ++i) {
    pages.push_back(std::make_unique<EventStream>(view.port()));
    ASSERT_FALSE(pages.back()->next("frame").is_null()) << i << ": " << pages.back()->received();
  }
  EXPECT_EQ(get(view.port(), "/").status, 200);
  EXPECT_EQ(get(view.port(), "/view.js").status, 200);
  EventStream past(view.port());
  const json full = past.next("full");
  ASSERT_FALSE(full.is_null()) << past.received();
  EXPECT_EQ(full, json::parse(R"({"streams":256,"retry_ms":5000})"));
  EXPECT_NE(past.received().find("\r\n\r\nretry: 5000\n\n"), std::string::npos) << past.received();
  EXPECT_TRUE(past.next("frame").is_null()) << "the stream past the cap went on";
  pages.pop_back();
  EXPECT_TRUE(eventually(kReadLimit, [&] {
    EventStream again(view.port());
    return !again.next("frame").is_null();
  }));
}

// A connection has 5 s from its connect for a whole request's headers, however it spreads
// their bytes: a byte every 0.2 s restarts no timer. Enough of them to take all 512
// connections keep a new page waiting until then, and no longer.
TEST(ViewLimits, AWholeRequestHasFiveSecondsForItsHeaders) {
  ViewRun view({});
  ASSERT_GT(view.port(), 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<Socket> slow;
  for (int i = 0; i < 512; ++i) {
    slow.push_back(connect_once(0, view.port()));
    ASSERT_TRUE(slow.back().valid());
    ASSERT_TRUE(send_bytes(slow.back().fd(), "GET / HTTP/1.1\r\n" + host_header(view.port())));
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (const Socket& s : slow) (void)send_bytes(s.fd(), "x");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // It waits in the backlog; tried again, as a person would reload it, should it fail.
  EXPECT_TRUE(eventually(kEndLimit, [&] { return get(view.port(), "/").status == 200; }));
  trickling = false;
  trickle.join();
  EXPECT_TRUE(lasted_at_least(std::chrono::steady_clock::now() - start, milliseconds(5000)));
  for (const Socket& s : slow) EXPECT_TRUE(ends_within(s.fd(), kReadLimit));
}

// The events a page gets hold the stream's frames: each frame's texts are those the player
// sent for that frame of the connection.
TEST(ViewEvents, FramesAreTheStreamsPulledOrPushed) {
  for (const bool push : {false, true}) {
    PlayerRun player(push ? std::vector<std::string>{"--motion", "circle", "--push", "120"}
                          : std::vector<std::string>{"--motion", "circle"});
    std::vector<std::string> args{"127.0.0.1", std::to_string(player.port())};
    if (push) args.insert(args.begin(), "--push");
    ViewRun view(args);
    ASSERT_GT(view.port(), 0);
    EventStream page(view.port());
    const json state = page.next_state("reading");
    ASSERT_FALSE(state.is_null()) << page.received();
    EXPECT_EQ(state["source"], "127.0.0.1:" + std::to_string(player.port()));
    EXPECT_EQ(state["connection"], 1);
    EXPECT_EQ(state["pacing"],
              push ? "frames pushed, none asked for" : "60 frames a second asked for");
    long last = 0;
    for (int i = 0; i < 20; ++i) {
      const json frame = page.next("frame");
      ASSERT_FALSE(frame.is_null()) << page.received();
      const long number = frame["frame"];
      EXPECT_GT(number, last);
      last = number;
      EXPECT_EQ(frame["connection"], 1);
      EXPECT_EQ(frame["kinds"], std::string(42, 'n'));
      EXPECT_EQ(frame["texts"].get<std::vector<std::string>>(),
                texts_of(expected_circle_frame(static_cast<std::uint64_t>(number - 1))))
          << "frame " << number;
    }
  }
}

// Each slot goes to the page as its text and kind: a number, NaN or an infinity as it
// shows; a number cut before its point marked 'c'; a slot that breaks the rules marked 'b'
// with its 8 bytes escaped, whatever bytes they are.
TEST(ViewEvents, EachSlotGoesWithItsKindAndText) {
  struct Slot {
    std::string bytes;
    char kind;
    std::string text;
  };
  const std::vector<Slot> slots = {
      {std::string("nan,\0\0\0\0", 8), 'n', "nan"},
      {std::string("-nan,\0\0\0", 8), 'n', "-nan"},
      {std::string("inf,\0\0\0\0", 8), 'n', "inf"},
      {std::string("-inf,\0\0\0", 8), 'n', "-inf"},
      {std::string("-0.000,\0", 8), 'n', "-0.000"},
      {std::string("123456.\0", 8), 'n', "123456."},
      {std::string("100.000\0", 8), 'n', "100.000"},
      {std::string("1000000\0", 8), 'c', "1000000"},
      {std::string("-123456\0", 8), 'c', "-123456"},
      {std::string("x.101,\0\0", 8), 'b', R"(x.101,\0\0)"},
      {std::string("\0\0\0\0\0\0\0\0", 8), 'b', R"(\0\0\0\0\0\0\0\0)"},
      {std::string("\"\\<b>\0\0\0", 8), 'b', R"(\"\\<b>\0\0\0)"},
      {std::string("\xff\x01\n1.0,\0", 8), 'b', R"(\xff\x01\n1.0,\0)"},
      {std::string("1.5,\0\0\0\0", 8), 'b', R"(1.5,\0\0\0\0)"},
      {std::string("0.101,\0x", 8), 'b', R"(0.101,\0x)"},
  };
  std::string frame;
  std::string kinds;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 42; ++i) {
    const Slot slot =
        i < slots.size() ? slots[i] : Slot{std::string("7.250,\0\0", 8), 'n', "7.250"};
    frame += slot.bytes;
    kinds += slot.kind;
    texts.push_back(slot.text);
  }
  ASSERT_EQ(frame.size(), 336U);
  // The frame at connect, and no more: the viewer reads it as pushed and asks for none.
  FakeScript script;
  script.frames = {frame};
  FakeServer source(script);
  ASSERT_GT(source.port(), 0);
  ViewRun view({"--push", "127.0.0.1", std::to_string(source.port())});
  ASSERT_GT(view.port(), 0);
  EventStream page(view.port());
  const json got = page.next("frame");
  ASSERT_FALSE(got.is_null()) << page.received();
  EXPECT_EQ(got["kinds"], kinds);
  EXPECT_EQ(got["texts"].get<std::vector<std::string>>(), texts);
}

// A stream that has nothing new for a second gets a comment, by which a page that has gone
// is noticed; a page ignores it.
TEST(ViewEvents, NothingNewForASecondSendsAComment) {
  FakeScript script;
  script.frames = {kFrame};
  script.then = Then::kWaitForTheClient;
  FakeServer source(script);
  ASSERT_GT(source.port(), 0);
  ViewRun view({"--push", "127.0.0.1", std::to_string(source.port())});
  ASSERT_GT(view.port(), 0);
  EventStream page(view.port());
  ASSERT_FALSE(page.next("frame").is_null()) << page.received();
  const auto comments = [&] {
    const std::string& got = page.received();
    std::size_t count = 0;
    for (std::size_t at = got.find("\n\n:\n\n"); at != std::string::npos;
         at = got.find("\n\n:\n\n", at + 1)) {
      ++count;
    }
    return count;
  };
  // Two comments within the read limit, which is ten times what they take.
  EXPECT_TRUE(eventually(kReadLimit, [&] {
    (void)page.next("none", milliseconds(50));  // reads what came
    return comments() >= 2;
  })) << page.received();
}

// The frame numbers in what an event stream has sent, in order.
std::vector<long> frame_numbers(const std::string& bytes) {
  static const std::regex frame("event: frame\ndata: \\{\"connection\":[0-9]+,\"frame\":([0-9]+)");
  std::vector<long> numbers;
  for (auto at = std::sregex_iterator(bytes.begin(), bytes.end(), frame);
       at != std::sregex_iterator(); ++at) {
    numbers.push_back(std::stol((*at)[1].str()));
  }
  return numbers;
}

// A page that stops reading holds up neither the stream nor the other pages, and once it
// reads again it skips to the newest frame, never a queue of old ones.
TEST(ViewEvents, APageThatFallsBehindSkipsToTheNewestFrame) {
  PlayerRun player({"--motion", "circle", "--push", "500"});
  ViewRun view({"--push", "127.0.0.1", std::to_string(player.port())});
  ASSERT_GT(view.port(), 0);
  EventStream slow(view.port(), "", "", "127.0.0.1", 4096);
  EventStream keeping_up(view.port());
  ASSERT_FALSE(slow.next("frame").is_null()) << slow.received();
  const std::size_t slow_start = slow.received().size();
  long newest = 0;
  const auto pause_end = std::chrono::steady_clock::now() + milliseconds(3000);
  while (std::chrono::steady_clock::now() < pause_end) {
    const json frame = keeping_up.next("frame");
    ASSERT_FALSE(frame.is_null()) << "a page that reads was held up";
    newest = frame["frame"];
  }
  // What the slow page had waiting, then the newest frames.
  EXPECT_TRUE(eventually(kReadLimit,
                         [&] {
                           (void)slow.next("none", milliseconds(50));
                           const std::vector<long> numbers =
                               frame_numbers(slow.received().substr(slow_start));
                           return !numbers.empty() && numbers.back() >= newest;
                         }))
      << "the slow page never got as far as frame " << newest;
  const std::vector<long> numbers = frame_numbers(slow.received().substr(slow_start));
  ASSERT_GE(numbers.size(), 2U);
  long biggest_step = 0;
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    biggest_step = std::max(biggest_step, numbers[i] - numbers[i - 1]);
  }
  EXPECT_GT(biggest_step, 100) << "it was sent every frame, as from a queue";
  EXPECT_LT(numbers.size(), static_cast<std::size_t>(newest) / 2);
}

// One way a stream ends: the player's faults, and joint_client's words for them.
struct StreamEnd {
  const char* name;
  std::vector<std::string> player;   // the player's options; empty for no player at all
  std::vector<std::string> reading;  // the client's and the viewer's options alike
};
PRINT_ROW_AS_ITS_NAME(StreamEnd)

class ViewStreamEnds : public ::testing::TestWithParam<StreamEnd> {};

// The words joint_client says of an end, without its name, from one run against a player
// of its own with the same faults.
std::string client_words(const StreamEnd& end, int port) {
  ChildProcess client(with_args({JOINT_CLIENT_PATH, "--count", "1000000000"},
                                with_args(end.reading, {"127.0.0.1", std::to_string(port)})));
  client.wait_for_exit(kEndLimit);
  std::string words = client.standard_error();
  const std::string name = "joint_client: ";
  if (words.rfind(name, 0) == 0) words.erase(0, name.size());
  if (!words.empty() && words.back() == '\n') words.pop_back();
  return words;
}

// A port on loopback that nothing listens on: one a player had, once it has ended.
int closed_port() {
  PlayerRun player({});
  const int port = player.port();
  player.process().stop(SIGTERM);
  return port;
}

TEST_P(ViewStreamEnds, ThePageAndStandardErrorSayWhatJointClientSays) {
  const StreamEnd& end = GetParam();
  std::string words;
  int view_port = 0;
  std::unique_ptr<PlayerRun> player;
  if (end.player.empty()) {
    view_port = closed_port();
    words = client_words(end, view_port);
  } else {
    PlayerRun client_player(end.player);
    words = client_words(end, client_player.port());
    player = std::make_unique<PlayerRun>(end.player);
    view_port = player->port();
  }
  ASSERT_FALSE(words.empty());
  ViewRun view(with_args(end.reading, {"127.0.0.1", std::to_string(view_port)}));
  ASSERT_GT(view.port(), 0);
  EXPECT_TRUE(view.says("joint_view: " + words + "\n")) << view.process().standard_error();
  // A page that comes after the end is told it too, as are those that watched.
  EventStream page(view.port());
  const json state = page.next_state("ended");
  ASSERT_FALSE(state.is_null()) << page.received();
  EXPECT_EQ(state["words"], words);
  EXPECT_EQ(state["reconnect_ms"], 0);
  // It keeps serving the page.
  EXPECT_EQ(get(view.port(), "/").status, 200);
  EXPECT_TRUE(view.process().running());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewStreamEnds,
    ::testing::Values(StreamEnd{"CutInAFrame", {"--motion", "circle", "--limit-bytes", "500"}, {}},
                      StreamEnd{"EndedBetweenFrames", {"--limit-bytes", "1008"}, {}},
                      StreamEnd{"Reset", {"--reset-after", "3"}, {}},
                      StreamEnd{"Stalled", {"--stall-after", "2"}, {"--timeout", "0.3"}},
                      StreamEnd{"SilentFromTheStart", {"--stall-after", "0"}, {"--timeout", "0.3"}},
                      StreamEnd{
                          "PushedAndCut", {"--push", "50", "--limit-bytes", "2000"}, {"--push"}},
                      StreamEnd{"NoServer", {}, {}}),
    CaseName());

// With --reconnect, an ended stream is read again from a new connection, and a server that
// was not there is found once it is.
TEST(ViewReconnect, ReadsAgainAfterAnEndAndOnceAServerComes) {
  PlayerRun player({"--motion", "circle", "--limit-bytes", "3360"});
  ViewRun view({"--reconnect", "0.2", "127.0.0.1", std::to_string(player.port())});
  ASSERT_GT(view.port(), 0);
  EventStream page(view.port());
  const json ended = page.next_state("ended");
  ASSERT_FALSE(ended.is_null()) << page.received();
  EXPECT_EQ(ended["words"], "the connection ended in frame 11 after 0 of 336 bytes");
  EXPECT_EQ(ended["reconnect_ms"], 200);
  EXPECT_EQ(ended["connection"], 1);
  const json again = page.next_state("reading");
  ASSERT_FALSE(again.is_null()) << page.received();
  EXPECT_EQ(again["connection"], 2);
  const json frame = page.next("frame");
  ASSERT_FALSE(frame.is_null());
  EXPECT_EQ(frame["connection"], 2);
  EXPECT_EQ(
      frame["texts"].get<std::vector<std::string>>(),
      texts_of(expected_circle_frame(static_cast<std::uint64_t>(frame["frame"].get<long>() - 1))));

  const int port = closed_port();
  ViewRun waiting({"--reconnect", "0.2", "127.0.0.1", std::to_string(port)});
  ASSERT_GT(waiting.port(), 0);
  EventStream watching(waiting.port());
  const json none = watching.next_state("ended");
  ASSERT_FALSE(none.is_null());
  EXPECT_EQ(none["words"],
            "no server at 127.0.0.1:" + std::to_string(port) + " (connect() error 111)");
  // Said once on standard error, not at every try.
  ChildProcess server({JOINT_PLAYER_PATH, "--quiet", "--bind", "127.0.0.1", "--port",
                       std::to_string(port), "--motion", "circle"});
  ASSERT_GT(await_announced_port(server, kStartLimit), 0);
  const json found = watching.next_state("reading");
  ASSERT_FALSE(found.is_null()) << watching.received();
  EXPECT_EQ(found["connection"], 1);
  ASSERT_FALSE(watching.next("frame").is_null());
  const std::string said = waiting.process().standard_error();
  EXPECT_EQ(said, "joint_view: no server at 127.0.0.1:" + std::to_string(port) +
                      " (connect() error 111)\n");
}

// A source that accepts every connection and closes it at once, in a thread, until it ends.
class ClosingSource {
 public:
  ClosingSource() : listener_(listen_on_loopback(0, 16)), port_(port_of(listener_)) {
    thread_ = std::thread([this] {
      while (running_) {
        if (!connection_waits(listener_, milliseconds(50))) continue;
        Socket accepted(accept(listener_.fd(), nullptr, nullptr));
        if (accepted.valid()) ++accepted_;
      }
    });
  }
  ~ClosingSource() { close(); }
  ClosingSource(const ClosingSource&) = delete;
  ClosingSource& operator=(const ClosingSource&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] int accepted() const { return accepted_; }
  // Stops listening: a connect then finds no server.
  void close() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    listener_.close();
  }

 private:
  Socket listener_;
  int port_;
  std::atomic<bool> running_{true};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// A source that closes every connection at once ends the stream the same way at each
// --reconnect: its words go to standard error once, and how many times they came again is
// said when the words change, and as the run ends.
TEST(ViewEndLine, ItIsSaidAgainOnlyWhenItsWordsChange) {
  ClosingSource source;
  ASSERT_GT(source.port(), 0);
  ViewRun view({"--reconnect", "0.1", "127.0.0.1", std::to_string(source.port())});
  ASSERT_GT(view.port(), 0);
  ASSERT_TRUE(eventually(kEndLimit, [&] { return source.accepted() >= 5; }));
  source.close();
  const std::string no_server =
      "no server at 127.0.0.1:" + std::to_string(source.port()) + " (connect() error 111)";
  ASSERT_TRUE(view.says(no_server));
  std::this_thread::sleep_for(milliseconds(500));  // a few tries more, which say nothing
  view.process().stop(SIGTERM);
  const std::string said = view.process().standard_error();
  static const std::regex lines(
      "joint_view: the connection ended before its first byte: the server may be serving "
      "another client, or restarting\n"
      "joint_view: the line above came ([0-9]+) more times\n"
      "joint_view: no server at 127\\.0\\.0\\.1:[0-9]+ \\(connect\\(\\) error 111\\)\n"
      "(joint_view: the line above came [0-9]+ more times?\n)?");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(said, match, lines)) << said;
  EXPECT_GE(std::stoi(match[1].str()), 3) << said;
}

// A source of its own that counts the requests it is sent and when each came, sending a
// frame at the connect and one for each.
class CountingSource {
 public:
  CountingSource() : listener_(listen_on_loopback()), port_(port_of(listener_)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingSource() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  CountingSource(const CountingSource&) = delete;
  CountingSource& operator=(const CountingSource&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // When each request came, once it has stopped.
  std::vector<std::chrono::steady_clock::time_point> requests() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return requests_;
  }

 private:
  void serve() {
    while (running_ && !connection_waits(listener_, milliseconds(50))) {
    }
    if (!running_) return;
    const Socket client(accept(listener_.fd(), nullptr, nullptr));
    if (!client.valid() || !send_bytes(client.fd(), kFrame)) return;
    while (running_) {
      pollfd p{client.fd(), POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      char bytes[4096];
      const ssize_t n = recv(client.fd(), bytes, sizeof bytes, 0);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        requests_.push_back(std::chrono::steady_clock::now());
        if (!send_bytes(client.fd(), kFrame)) return;
      }
    }
  }

  Socket listener_;
  int port_;
  std::atomic<bool> running_{true};
  std::vector<std::chrono::steady_clock::time_point> requests_;
  std::thread thread_;
};

// --rate R asks for frame n + 1 no sooner than n / R seconds after the connect, so the nth
// request comes at least n / R seconds after the view started (a view that asks too fast
// fails at its first early request); and over two seconds it asks for at least a tenth of
// 2 R frames, a bound ten times what a slow machine needs.
TEST(ViewRate, RequestsComeAtTheRateAsked) {
  constexpr int kRate = 40;
  CountingSource source;
  ASSERT_GT(source.port(), 0);
  const auto start = std::chrono::steady_clock::now();
  ViewRun view({"--rate", std::to_string(kRate), "127.0.0.1", std::to_string(source.port())});
  ASSERT_GT(view.port(), 0);
  std::this_thread::sleep_for(milliseconds(2000));
  view.process().stop(SIGTERM);
  const std::vector<std::chrono::steady_clock::time_point> requests = source.requests();
  EXPECT_GE(requests.size(), 2U * kRate / 10);
  for (std::size_t n = 1; n <= requests.size(); ++n) {
    EXPECT_TRUE(lasted_at_least(requests[n - 1] - start, milliseconds(1000 * n / kRate)))
        << "request " << n << " of " << requests.size();
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line = parse_suite_command_line(argc, argv, {}, "-- VIEW_COMMAND...");
  view_command = line.command;
  signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
