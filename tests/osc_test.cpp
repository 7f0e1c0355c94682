// joint_client --osc as a receiver meets it, for the Linux client (liblo) and the Windows one
// (the project's own encoder) alike: every datagram against the bytes liblo makes of the
// frame that was sent, liblo's oscdump (a receiver nobody here wrote) against the stream's
// values, --count's default with --osc, and the refusal of bad targets and prefixes. The
// client command follows "--"; the player is the one built beside the suite.
#include <dirent.h>
#include <gtest/gtest.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "announced_port.h"
#include "case_name.h"
#include "child_process.h"
#include "eventually.h"
#include "expected_motion.h"
#include "fake_server.h"
#include "liblo_bundle.h"
#include "socket.h"
#include "suite_main.h"
#include "test_limits.h"

namespace {

std::vector<std::string> client_command;

constexpr int kDone = 0;
constexpr int kBadArgument = 2;
constexpr int kCutShort = 4;

// A client's run once it has ended: its status (-1 if it did not end by itself) and its
// output, with Windows' CR LF line ends read as LF.
struct ClientRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string without_cr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

ClientRun run_client(const std::vector<std::string>& args) {
  ChildProcess client(with_args(client_command, args));
  const int status = client.wait_for_exit(kEndLimit);
  return {status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          without_cr(client.standard_output()), without_cr(client.standard_error())};
}

// A joint_player of its own, on loopback and a port it picks.
class PlayerRun {
 public:
  explicit PlayerRun(const std::vector<std::string>& args)
      : process_(on_a_port_of_its_own({JOINT_PLAYER_PATH}, with_args({"--quiet"}, args))),
        port_(await_announced_port(process_, kStartLimit)) {}
  [[nodiscard]] std::string port() const { return std::to_string(port_); }
  [[nodiscard]] bool listening() const { return port_ > 0; }

 private:
  ChildProcess process_;
  int port_;
};

// A UDP socket of the test's own on 127.0.0.1, at a port the system picks.
class Receiver {
 public:
  Receiver() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // A socket buffer large enough for every datagram of a case, read after the client ends.
    const int buffer = 4 << 20;
    setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (bind(socket_.fd(), reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  [[nodiscard]] std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] bool ready() const { return port_ > 0; }
  // The datagrams that come within limit of each other, each whole.
  std::vector<std::string> datagrams(std::chrono::milliseconds limit = kQuiet) {
    std::vector<std::string> got;
    pollfd p{socket_.fd(), POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(limit.count())) == 1) {
      char datagram[65536];
      const ssize_t n = recv(socket_.fd(), datagram, sizeof datagram, 0);
      if (n < 0) break;
      got.emplace_back(datagram, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  Socket socket_;
  int port_ = 0;
};

// The text of a slot: its bytes to the first zero, without the comma.
std::string text_of(const std::string& frame, std::size_t slot) {
  std::string text = frame.substr(slot * 8, 8);
  text = text.substr(0, text.find('\0'));
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

const char* const kJoints[14] = {"head",       "torso",       "left_shoulder", "right_shoulder",
                                 "left_elbow", "right_elbow", "left_hand",     "right_hand",
                                 "left_hip",   "right_hip",   "left_knee",     "right_knee",
                                 "left_foot",  "right_foot"};

// A slot's float as a receiver must get it, from its text with the C library: NaN as the
// quiet NaN, negative for "-nan".
float float_of(const std::string& text) {
  std::uint32_t bits = 0;
  if (text == "nan" || text == "-nan") {
    bits = text == "nan" ? 0x7FC00000U : 0xFFC00000U;
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  return std::strtof(text.c_str(), nullptr);
}

// The bundle liblo makes of a frame of 336 bytes numbered number, the joints in left_out
// left out: the expected bytes of each datagram.
std::string liblo_bundle(const std::string& frame, int number, const std::vector<int>& left_out,
                         const std::string& prefix) {
  std::vector<LibloJoint> joints;
  for (int k = 0; k < 14; ++k) {
    if (std::find(left_out.begin(), left_out.end(), k) != left_out.end()) continue;
    const auto value = [&](std::size_t axis) {
      return float_of(text_of(frame, static_cast<std::size_t>(k) * 3 + axis));
    };
    joints.push_back({kJoints[k], value(0), value(1), value(2)});
  }
  return liblo_bundle_bytes(joints, number, static_cast<std::int32_t>(left_out.size()), prefix);
}

// Frame n (0 the first) of joint_player --motion circle --corrupt-every every, and the joint
// whose slot that damaged, if any, in damaged.
std::string damaged_circle_frame(std::uint64_t n, std::uint64_t every, std::vector<int>& damaged) {
  std::string frame = expected_circle_frame(n);
  damaged.clear();
  if ((n + 1) % every == 0) {
    const std::uint64_t slot = ((n + 1) / every - 1) % 42;
    frame[slot * 8] = 'x';
    damaged.push_back(static_cast<int>(slot / 3));
  }
  return frame;
}

TEST(OscDatagrams, EachFrameIsTheBundleLibloMakesOfIt) {
  for (const std::string prefix : {"", "/body", "/studio/tracker_2"}) {
    PlayerRun player({"--motion", "circle", "--corrupt-every", "4"});
    ASSERT_TRUE(player.listening());
    Receiver receiver;
    ASSERT_TRUE(receiver.ready());
    std::vector<std::string> args{"--osc", receiver.target(), "--count", "50"};
    if (!prefix.empty()) args.insert(args.end(), {"--osc-prefix", prefix});
    const ClientRun run = run_client(with_args(args, {"127.0.0.1", player.port()}));
    EXPECT_EQ(run.status, kDone) << run.err;
    EXPECT_EQ(run.out, "") << "frames sent over OSC are not shown";
    const std::vector<std::string> datagrams = receiver.datagrams();
    ASSERT_EQ(datagrams.size(), 50U) << prefix;
    for (std::uint64_t n = 0; n < 50; ++n) {
      std::vector<int> damaged;
      const std::string frame = damaged_circle_frame(n, 4, damaged);
      EXPECT_EQ(datagrams[n], liblo_bundle(frame, static_cast<int>(n + 1), damaged, prefix))
          << "frame " << n + 1 << ", prefix '" << prefix << "'";
    }
  }
}

// NaN of either sign, the infinities, numbers cut before their point or after it, negative
// zero: each goes as its float; a joint with a slot that breaks the rules is left out.
TEST(OscDatagrams, SpecialValuesGoAsFloatsAndBrokenSlotsLeaveTheirJointOut) {
  auto slot = [](const std::string& text) {
    std::string bytes = text;
    bytes.resize(8, '\0');
    return bytes;
  };
  std::string first = expected_circle_frame(0);
  const char* specials[] = {"nan,",    "-nan,",   "inf,",    "-inf,",  "1000000",
                            "-123456", "123456.", "-0.000,", "100.000"};
  for (std::size_t i = 0; i < sizeof specials / sizeof specials[0]; ++i) {
    first.replace(i * 8, 8, slot(specials[i]));
  }
  std::string second = expected_circle_frame(1);
  second.replace(std::size_t{4} * 24 + 8, 8, slot("1.5,"));  // left_elbow's y: one decimal
  // right_foot's x: a byte after the first zero.
  second.replace(std::size_t{13} * 24, 8, std::string("0.1\0\0\0\0x", 8));
  FakeScript script;
  script.frames = {first, second};
  script.limit_bytes = std::size_t{2} * 336;
  FakeServer source(script);
  ASSERT_GT(source.port(), 0);
  Receiver receiver;
  const ClientRun run =
      run_client({"--osc", receiver.target(), "127.0.0.1", std::to_string(source.port())});
  // The fake closes with the client's request for frame 3 unread, or not yet come: an
  // orderly end or a reset, as the two race.
  EXPECT_EQ(run.status, kCutShort);
  EXPECT_NE(run.err.find(" in frame 3 after 0 of 336 bytes"), std::string::npos) << run.err;
  const std::vector<std::string> datagrams = receiver.datagrams();
  ASSERT_EQ(datagrams.size(), 2U);
  EXPECT_EQ(datagrams[0], liblo_bundle(first, 1, {}, ""));
  EXPECT_EQ(datagrams[1], liblo_bundle(second, 2, {4, 13}, ""));
}

TEST(OscCount, EveryFrameUntilTheStreamEndsUnlessCountSaysOtherwise) {
  PlayerRun player({"--motion", "circle", "--limit-bytes", "3360"});
  Receiver receiver;
  const ClientRun all = run_client({"--osc", receiver.target(), "127.0.0.1", player.port()});
  EXPECT_EQ(all.status, kCutShort);
  EXPECT_EQ(all.err, "joint_client: the connection ended in frame 11 after 0 of 336 bytes\n");
  EXPECT_EQ(all.out, "");
  EXPECT_EQ(receiver.datagrams().size(), 10U);

  const ClientRun five = run_client(
      {"--osc", receiver.target(), "--count", "5", "--json", "127.0.0.1", player.port()});
  EXPECT_EQ(five.status, kDone) << five.err;
  EXPECT_EQ(receiver.datagrams().size(), 5U);
  // --json still shows each frame beside OSC.
  EXPECT_EQ(std::count(five.out.begin(), five.out.end(), '\n'), 5);
  EXPECT_EQ(five.out.rfind("{\"head\": [0.201, 0.202, 0.303]", 0), 0U) << five.out;
}

// The UDP port a process has bound, from the system's tables: oscdump, told port 0, says
// none.
int udp_port_of(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::vector<std::string> inodes;
  if (DIR* dir = opendir(fds.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      char target[256] = {};
      const std::string link = fds + "/" + entry->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) > 0) {
        const std::string text(target);
        if (text.rfind("socket:[", 0) == 0) inodes.push_back(text.substr(8, text.size() - 9));
      }
    }
    closedir(dir);
  }
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout
    // inode ...": the local address second, the inode tenth.
    std::vector<std::string> field(10);
    for (std::string& f : field) fields >> f;
    const std::string& local = field[1];
    const std::string& inode = field[9];
    if (std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
      return static_cast<int>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    }
  }
  return 0;
}

TEST(OscReceiver, OscdumpGetsEveryJointOfEveryFrameWithItsValues) {
  ChildProcess oscdump({OSCDUMP_PATH, "-L", "0"});
  int port = 0;
  ASSERT_TRUE(eventually(kStartLimit, [&] { return (port = udp_port_of(oscdump.pid())) > 0; }))
      << oscdump.standard_error();
  PlayerRun player({"--motion", "circle"});
  constexpr int kFrames = 30;
  const ClientRun run =
      run_client({"--osc", "127.0.0.1:" + std::to_string(port), "--osc-prefix", "/body", "--count",
                  std::to_string(kFrames), "--rate", "200", "127.0.0.1", player.port()});
  EXPECT_EQ(run.status, kDone) << run.err;
  const auto lines_of = [&] {
    std::vector<std::string> lines;
    std::istringstream out(oscdump.standard_output());
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  };
  EXPECT_TRUE(
      eventually(kReadLimit, [&] { return lines_of().size() >= std::size_t{kFrames} * 15; }));
  oscdump.stop(SIGTERM);
  const std::vector<std::string> lines = lines_of();
  ASSERT_EQ(lines.size(), kFrames * 15U) << oscdump.standard_output();
  // "TIME ADDRESS TYPES ARGUMENTS": every message of a bundle comes with the bundle's time.
  static const std::regex message("^([0-9a-f]+\\.[0-9a-f]+) (.*)$");
  for (std::size_t n = 0; n < kFrames; ++n) {
    const std::string frame = expected_circle_frame(n);
    std::string time;
    for (std::size_t m = 0; m < 15; ++m) {
      std::smatch match;
      const std::string& line = lines[n * 15 + m];
      ASSERT_TRUE(std::regex_match(line, match, message)) << line;
      if (m == 0) time = match[1].str();
      EXPECT_EQ(match[1].str(), time) << "frame " << n + 1 << " came in more than one bundle";
      char expected[256];
      if (m < 14) {
        const float x = float_of(text_of(frame, m * 3));
        const float y = float_of(text_of(frame, m * 3 + 1));
        const float z = float_of(text_of(frame, m * 3 + 2));
        std::snprintf(expected, sizeof expected, "/body/joint sfff \"%s\" %f %f %f", kJoints[m],
                      static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
      } else {
        std::snprintf(expected, sizeof expected, "/body/frame ii %zu 0", n + 1);
      }
      EXPECT_EQ(match[2].str(), expected) << "frame " << n + 1;
    }
  }
}

struct BadOsc {
  const char* name;
  std::vector<std::string> args;
  std::string message;  // the client's line, without "joint_client: " and " (see --help)"
};
PRINT_ROW_AS_ITS_NAME(BadOsc)

class OscBadArguments : public ::testing::TestWithParam<BadOsc> {};

TEST_P(OscBadArguments, AreRefusedBeforeAnyConnect) {
  // No server is needed: the arguments are refused before the client connects.
  const ClientRun run = run_client(with_args(GetParam().args, {"127.0.0.1", "1"}));
  EXPECT_EQ(run.status, kBadArgument);
  EXPECT_EQ(run.err, "joint_client: " + GetParam().message + " (see --help)\n");
}

const std::string kTargetForm = "--osc must be HOST:PORT, a port from 1 to 65535, not ";
const std::string kPrefixForm =
    "--osc-prefix must be an OSC address such as /body (each part after a /, printable, without "
    "spaces or #*,?[]{}; at most 200 characters), not ";

INSTANTIATE_TEST_SUITE_P(
    Table, OscBadArguments,
    ::testing::Values(
        BadOsc{"NoPort", {"--osc", "127.0.0.1"}, kTargetForm + "'127.0.0.1'"},
        BadOsc{"PortZero", {"--osc", "127.0.0.1:0"}, kTargetForm + "'127.0.0.1:0'"},
        BadOsc{"PortTooLarge", {"--osc", "127.0.0.1:65536"}, kTargetForm + "'127.0.0.1:65536'"},
        BadOsc{"NoHost", {"--osc", ":9000"}, kTargetForm + "':9000'"},
        BadOsc{"NoAddress",
               {"--osc", "no-such-host.invalid:9000"},
               "--osc: no IPv4 address for 'no-such-host.invalid'"},
        BadOsc{"PrefixWithoutOsc", {"--osc-prefix", "/body"}, "--osc-prefix needs --osc"},
        BadOsc{"PrefixWithoutSlash",
               {"--osc", "127.0.0.1:9000", "--osc-prefix", "body"},
               kPrefixForm + "'body'"},
        BadOsc{"PrefixEndingInSlash",
               {"--osc", "127.0.0.1:9000", "--osc-prefix", "/body/"},
               kPrefixForm + "'/body/'"},
        BadOsc{"PrefixWithPattern",
               {"--osc", "127.0.0.1:9000", "--osc-prefix", "/body*"},
               kPrefixForm + "'/body*'"},
        BadOsc{"PrefixWithSpace",
               {"--osc", "127.0.0.1:9000", "--osc-prefix", "/my body"},
               kPrefixForm + "'/my body'"},
        BadOsc{"PrefixTooLong",
               {"--osc", "127.0.0.1:9000", "--osc-prefix", "/" + std::string(200, 'a')},
               kPrefixForm + "'/" + std::string(200, 'a') + "'"}),
    CaseName());

}  // namespace

// Options, before "--": --windows for a client whose lines end in CR LF (read as LF here).
int main(int argc, char** argv) {
  bool windows = false;  // the lines are read with their CR LF made LF, on either system
  return run_suite(argc, argv, "CLIENT_COMMAND", client_command, windows);
}
