// joint_client: shows what a joint stream server sends, or checks it against the wire rules.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "arguments.h"
#include "joint_frame.h"
#include "motion.h"
#include "osc_sender.h"
#include "recording.h"
#include "sockets.h"

namespace {

// Each way a run can end has its own status, so that scripts can tell them apart.
enum Status {
  kOk = 0,
  kMalformed = 1,
  kBadArgument = 2,
  kNoServer = 3,
  kCutShort = 4,
  kSilent = 5,
  kUnasked = 6,
  kEndedAtStart = 7,
  kOutputLost = 8,
  kNotTheMotion = 9
};

const char kUsage[] =
    "usage: joint_client [OPTION]... [HOST] [PORT]\n"
    "Connects to a joint stream server (default 127.0.0.1, port 1433), reads frames and shows\n"
    "the 14 joints with x, y and z.\n"
    "\n"
    "  --count N      read N frames, requesting each after the first (default 1, with\n"
    "                 --osc every frame until the stream ends; at most 1000000000)\n"
    "  --rate FPS     send those requests at most FPS times a second (0.001 to 1000000)\n"
    "  --json         print one JSON object per frame: joint name -> [x, y, z]\n"
    "  --check        check every frame against the wire rules instead of showing it;\n"
    "                 the first bad slot is reported by frame, joint, axis and byte,\n"
    "                 and so are bytes the server sends unasked\n"
    "  --quiet S      with --check, wait S seconds after the last frame for bytes sent\n"
    "                 unasked (0 to 60, default 0.2)\n"
    "  --timeout S    give up when a connect, or the next bytes of a frame, take longer\n"
    "                 than S seconds (0.001 to 86400, default 10): the limit is on each\n"
    "                 gap between bytes, not on the whole run\n"
    "  --wait S       keep trying to connect for up to S seconds, for a server that is\n"
    "                 starting or restarting (0 to 86400, default 0: one try)\n"
    "  --push         frames come unasked (joint_player --push): send no requests, and\n"
    "                 with --check, frames do not count as sent unasked\n"
    "  --motion NAME  with --check, hold every frame to joint_player's motion NAME\n"
    "                 (circle, stand, walk, wave or squat), byte for byte\n"
    "  --record FILE  write every whole frame received, with its time, to FILE, as\n"
    "                 joint_player --replay reads it\n"
    "  --osc HOST:PORT\n"
    "                 send every frame over UDP to HOST:PORT as an OSC bundle instead of\n"
    "                 showing it: a message /joint for each joint (s name, f x, f y, f z),\n"
    "                 then /frame (i frame number, i joints left out for a slot that\n"
    "                 shows no number)\n"
    "  --osc-prefix P\n"
    "                 put P, such as /body, before every OSC address\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "A value of 1000000 or more, or -100000 or less, arrives cut before its point, so its\n"
    "size is unknown: the table shows its 7 characters followed by \"...\", and --json null.\n"
    "\n"
    "Exit status: 0 done, 1 malformed slot, 2 bad argument, 3 no server at that address\n"
    "(or none answered), 4 connection ended before the last frame was whole, 5 no data\n"
    "within the timeout, 6 bytes sent unasked, 7 connection reset or ended before its\n"
    "first byte (the server may be serving another client, or restarting), 8 the output\n"
    "(or the --record file, or --osc's socket) could not be written, 9 a frame that is not\n"
    "--motion's.\n";

struct Options {
  const char* host = "127.0.0.1";
  int port = 1433;
  long count = 1;
  double rate = 0;  // requests per second; 0 for as fast as frames come
  bool json = false;
  bool check = false;
  int quiet_ms = 200;
  int timeout_ms = 10000;
  int wait_ms = 0;
  bool push = false;
  bool motion_given = false;
  stream::Motion motion = stream::Motion::kFixed;
  const char* record = nullptr;  // the file that every whole frame goes to
  bool count_given = false;
  const char* osc = nullptr;  // HOST:PORT, where every frame goes as OSC
  osc::Target osc_target;
  bool osc_prefix_given = false;
};

[[noreturn]] void fail(Status status, const std::string& message) {
  std::fprintf(stderr, "joint_client: %s\n", message.c_str());
  std::exit(status);
}

// Writes text to standard output and flushes it, so that a consumer sees each frame as it
// comes and an output that is gone ends the run with its own status, not with success.
void put(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    fail(kOutputLost, std::string("cannot write the output: ") + std::strerror(errno));
  }
}

// Seconds as the user would write them.
std::string seconds(int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", milliseconds / 1000.0);
  return text;
}

[[noreturn]] void bad_argument(const std::string& message) {
  fail(kBadArgument, message + " (see --help)");
}

// An argument as the user gave it, on one line whatever it holds.
std::string quoted(const char* text) { return cli::quoted(text); }

// A number in [low, high], all of text; the bounds keep every later conversion in range.
double number_within(const char* what, const char* text, double low, double high) {
  double value = 0;
  if (!cli::decimal_number(text, low, high, value)) {
    bad_argument(std::string(what) + " must be a number from " + cli::number_text(low) + " to " +
                 cli::number_text(high) + ", not " + quoted(text));
  }
  return value;
}

// Seconds in [low, high], as whole milliseconds, none of them lost to rounding down.
int milliseconds_within(const char* what, const char* text, double low, double high) {
  return static_cast<int>(std::ceil(number_within(what, text, low, high) * 1000));
}

// A whole number in [low, high], all of text.
long whole_number(const char* what, const char* text, long low, long high) {
  long value = 0;
  if (!cli::whole_number(text, low, high, value)) {
    bad_argument(std::string(what) + " must be a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not " + quoted(text));
  }
  return value;
}

// Whether arg has the form of an option. A negative number has not: in the port's place it
// is a bad port, not an unknown option.
bool is_option(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

Options parse(int argc, char** argv) {
  Options options;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help") {
      put(kUsage);
      std::exit(kOk);
    } else if (arg == "--version") {
      put("joint_client " JOINT_VERSION "\n");
      std::exit(kOk);
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--count" && has_value) {
      options.count = whole_number("--count", argv[++i], 1, 1000000000L);
      options.count_given = true;
    } else if (arg == "--rate" && has_value) {
      options.rate = number_within("--rate", argv[++i], 0.001, 1e6);
    } else if (arg == "--quiet" && has_value) {
      options.quiet_ms = milliseconds_within("--quiet", argv[++i], 0, 60);
    } else if (arg == "--timeout" && has_value) {
      options.timeout_ms = milliseconds_within("--timeout", argv[++i], 0.001, 86400);
    } else if (arg == "--wait" && has_value) {
      options.wait_ms = milliseconds_within("--wait", argv[++i], 0, 86400);
    } else if (arg == "--push") {
      options.push = true;
    } else if (arg == "--motion" && has_value) {
      if (!stream::motion_named(argv[++i], options.motion)) {
        bad_argument(std::string("--motion must be one of ") + stream::motion_names() + ", not " +
                     quoted(argv[i]));
      }
      options.motion_given = true;
    } else if (arg == "--record" && has_value) {
      options.record = argv[++i];
    } else if (arg == "--osc" && has_value) {
      options.osc = argv[++i];
      if (!osc::parse_target(options.osc, options.osc_target)) {
        bad_argument("--osc must be HOST:PORT, a port from 1 to 65535, not " + quoted(options.osc));
      }
    } else if (arg == "--osc-prefix" && has_value) {
      options.osc_target.prefix = argv[++i];
      options.osc_prefix_given = true;
      if (!osc::valid_prefix(options.osc_target.prefix)) {
        bad_argument(
            "--osc-prefix must be an OSC address such as /body (each part after a /, "
            "printable, without spaces or #*,?[]{}; at most " +
            std::to_string(osc::kLongestPrefix) + " characters), not " + quoted(argv[i]));
      }
    } else if (is_option(arg) || (arg[0] == '-' && positional == 0)) {  // no host starts with '-'
      bad_argument("unknown option or missing value: " + quoted(argv[i]));
    } else if (positional == 0) {
      options.host = argv[i];
      ++positional;
    } else if (positional == 1) {
      options.port = static_cast<int>(whole_number("the port", argv[i], 1, 65535));
      ++positional;
    } else {
      bad_argument("too many arguments: " + quoted(argv[i]));
    }
  }
  if (options.motion_given && !options.check) bad_argument("--motion needs --check");
  if (options.push && options.rate > 0) bad_argument("--rate paces requests; --push sends none");
  if (options.osc_prefix_given && options.osc == nullptr) bad_argument("--osc-prefix needs --osc");
  if (options.osc != nullptr && !options.count_given) {
    // Every frame: one short of the largest count, so that the frame number never overflows.
    options.count = std::numeric_limits<long>::max() - 1;
  }
  return options;
}

std::string address_of(const Options& options) {
  return cli::escaped(options.host) + ":" + std::to_string(options.port);
}

// Why a server that took a connection would end it before its first byte.
const char kTakenAndDropped[] = "the server may be serving another client, or restarting";

// A failed connect, reported by the code it failed with. A reset means a server took the
// connection and dropped it at once, as one that ends drops those queued behind its client.
[[noreturn]] void report_connect_failure(int code, const Options& options) {
  const std::string address = address_of(options);
  const std::string tried =
      options.wait_ms > 0 ? " after " + seconds(options.wait_ms) + " s of trying" : "";
  const std::string call = tried + " (connect() error " + std::to_string(code) + ")";
  if (code == WSAECONNRESET) {
    fail(kEndedAtStart, "the connection to " + address + " was reset while connecting" + call +
                            ": " + kTakenAndDropped);
  }
  if (code == WSAECONNREFUSED) fail(kNoServer, "no server at " + address + call);
  if (code == WSAETIMEDOUT)
    fail(kNoServer, "no answer from " + address + " within the timeout" + call);
  fail(kNoServer, "cannot connect to " + address + call);
}

// The whole milliseconds left until deadline, 0 once it has passed; the waits take them.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A connection to the server, tried again until --wait runs out, each try within --timeout
// and within what is left of the wait.
SOCKET connect_to(const Options& options) {
  const hostent* host = gethostbyname(options.host);
  if (host == nullptr || host->h_addrtype != AF_INET) {
    fail(kNoServer, "no IPv4 address for " + quoted(options.host));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<unsigned short>(options.port));
  std::memcpy(&addr.sin_addr, host->h_addr_list[0], sizeof addr.sin_addr);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.wait_ms);
  for (;;) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) fail(kNoServer, "socket() error " + std::to_string(WSAGetLastError()));
    const int limit = options.wait_ms > 0
                          ? std::clamp(milliseconds_until(deadline), 1, options.timeout_ms)
                          : options.timeout_ms;
    if (connect_within(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, limit) == 0) {
      return s;
    }
    const int code = WSAGetLastError();
    // Ignored: the socket is given up either way.
    (void)closesocket(s);
    const int left = milliseconds_until(deadline);
    if (left == 0) report_connect_failure(code, options);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 100)));
  }
}

// Reads one whole frame; the bytes that came, fewer when the connection ended, failed (with
// failure set to the read's code, else 0) or went silent.
std::size_t read_frame(SOCKET s, char* frame, int timeout_ms, bool& silent, int& failure) {
  std::size_t got = 0;
  silent = false;
  failure = 0;
  while (got < stream::kFrameSize) {
    if (!wait_readable(s, timeout_ms)) {
      silent = true;
      break;
    }
    const int n = recv(s, frame + got, static_cast<int>(stream::kFrameSize - got), 0);
    if (n == SOCKET_ERROR) failure = WSAGetLastError();
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// How many bytes are waiting on s now and arrive within wait_ms; the count stops where the
// connection ends or at kUnaskedCap bytes, so that a flooding server cannot keep it going.
constexpr std::size_t kUnaskedCap = std::size_t{1} << 20U;
std::size_t bytes_waiting(SOCKET s, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::size_t total = 0;
  char chunk[4096];
  while (total < kUnaskedCap) {
    if (!wait_readable(s, milliseconds_until(deadline))) break;
    const std::size_t want = std::min(sizeof chunk, kUnaskedCap - total);
    const int n = recv(s, chunk, static_cast<int>(want), 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

// A server sends only when asked: bytes that come without a request end the check. Which
// of the bytes that came were the unasked ones the client cannot tell, only that asked
// frames were asked for and more came.
void expect_nothing_after(SOCKET s, long asked, int wait_ms) {
  const std::size_t unasked = bytes_waiting(s, wait_ms);
  if (unasked > 0) {
    fail(kUnasked, std::string(unasked == kUnaskedCap ? "at least " : "") +
                       std::to_string(unasked) + " byte" + (unasked == 1 ? "" : "s") +
                       " came unasked: more than the " + std::to_string(asked) + " frame" +
                       (asked == 1 ? "" : "s") + " asked for");
  }
}

// A slot's value as the table shows it: "?" for a malformed slot, and digits cut before
// their point marked as such.
std::string table_value(const char* slot) {
  if (stream::check_slot(slot).bad_byte >= 0) return "?";
  return stream::slot_text(slot) + (stream::cut_before_point(slot) ? "..." : "");
}

// A frame as the table shows it, numbered, with a blank line before all but the first.
std::string table(const char* frame, long number) {
  std::string text = number > 1 ? "\n" : "";
  char line[128];
  std::snprintf(line, sizeof line, "frame %ld\n%-16s %10s %10s %10s\n", number, "joint", "x", "y",
                "z");
  text += line;
  for (int joint = 0; joint < stream::kJointCount; ++joint) {
    std::snprintf(line, sizeof line, "%-16s", stream::kJointNames[joint]);
    text += line;
    for (int axis = 0; axis < stream::kAxisCount; ++axis) {
      const char* slot = frame + stream::slot_offset(joint, axis);
      std::snprintf(line, sizeof line, " %10s", table_value(slot).c_str());
      text += line;
    }
    text += "\n";
  }
  return text;
}

// A frame as one line of JSON.
std::string json(const char* frame) {
  std::string line = "{";
  for (int joint = 0; joint < stream::kJointCount; ++joint) {
    line += std::string(joint > 0 ? ", \"" : "\"") + stream::kJointNames[joint] + "\": [";
    for (int axis = 0; axis < stream::kAxisCount; ++axis) {
      if (axis > 0) line += ", ";
      line += stream::json_value(frame + stream::slot_offset(joint, axis));
    }
    line += "]";
  }
  return line + "}\n";
}

void report_malformed(const char* frame, long number, const stream::FrameCheck& check) {
  const std::size_t slot = check.offset / stream::kSlotSize;
  fail(kMalformed, "frame " + std::to_string(number) + ", joint " +
                       stream::kJointNames[check.joint] + ", axis " +
                       stream::kAxisNames[check.axis] + ", byte " + std::to_string(check.offset) +
                       " of the frame: " + check.reason + " (slot \"" +
                       stream::escaped_slot(frame + slot * stream::kSlotSize) + "\")");
}

// A frame that differs from the motion's frame of its number ends the check.
void check_motion(const char* frame, long number, const Options& options) {
  const int at =
      stream::motion_difference(options.motion, static_cast<std::uint64_t>(number - 1), frame);
  if (at < 0) return;
  char expected[stream::kFrameSize];
  stream::motion_frame(options.motion, static_cast<std::uint64_t>(number - 1), expected);
  const std::size_t slot = static_cast<std::size_t>(at) / stream::kSlotSize * stream::kSlotSize;
  fail(kNotTheMotion,
       "frame " + std::to_string(number) + ", joint " +
           stream::kJointNames[slot / stream::kSlotSize / stream::kAxisCount] + ", axis " +
           stream::kAxisNames[slot / stream::kSlotSize % stream::kAxisCount] + ", byte " +
           std::to_string(at) + " of the frame: slot \"" + stream::escaped_slot(frame + slot) +
           "\" where --motion has \"" + stream::escaped_slot(expected + slot) + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA stack_info{};
  // First of all: on POSIX the start-up also keeps a closed standard stream from lending its
  // number to the socket, and a closed pipe from ending the run unreported. Ignored: a failed
  // start-up shows up as the socket() failure.
  (void)WSAStartup(MAKEWORD(2, 0), &stack_info);
  const Options options = parse(argc, argv);
  stream::RecordingWriter recording;
  if (options.record != nullptr && !recording.open(options.record)) {
    fail(kOutputLost,
         "--record cannot write " + quoted(options.record) + ": " + std::strerror(errno));
  }
  osc::Sender osc_sender;
  if (options.osc != nullptr) {
    std::string error;
    osc::Target target = options.osc_target;
    if (!osc::resolve(target))
      bad_argument("--osc: no IPv4 address for " + quoted(target.host.c_str()));
    if (!osc_sender.open(target, error)) fail(kOutputLost, "--osc: " + error);
  }
  const SOCKET s = connect_to(options);

  const auto start = std::chrono::steady_clock::now();
  char frame[stream::kFrameSize];
  for (long number = 1; number <= options.count; ++number) {
    if (number > 1 && !options.push) {
      if (options.rate > 0) {
        // Only the wait is converted, never the whole schedule: it is at most 1 / rate.
        const double due = static_cast<double>(number - 1) / options.rate;
        const double early =
            due - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (early > 0) std::this_thread::sleep_for(std::chrono::duration<double>(early));
      }
      if (options.check) expect_nothing_after(s, number - 1, 0);
      // Not examined: a connection that has ended shows in the read that follows.
      (void)send(s, "r", 1, 0);
    }
    bool silent = false;
    int failure = 0;
    const std::size_t got = read_frame(s, frame, options.timeout_ms, silent, failure);
    if (got < stream::kFrameSize) {
      const std::string where = "frame " + std::to_string(number) + " after " +
                                std::to_string(got) + " of " + std::to_string(stream::kFrameSize) +
                                " bytes";
      // Only a client that got nothing at all may be queued behind another one.
      const bool at_start = number == 1 && got == 0;
      if (silent) {
        fail(kSilent, "no data for " + seconds(options.timeout_ms) + " s in " + where +
                          (at_start ? " (a server serves one client at a time)" : ""));
      }
      if (at_start) {
        fail(kEndedAtStart,
             std::string("the connection ended before its first byte: ") + kTakenAndDropped);
      }
      if (failure != 0) {
        // A reset tells a server that dropped the connection from one that ended it.
        fail(kCutShort, std::string(failure == WSAECONNRESET ? "the connection was reset in "
                                                             : "the connection failed in ") +
                            where + " (recv() error " + std::to_string(failure) + ")");
      }
      fail(kCutShort, "the connection ended in " + where);
    }
    if (options.record != nullptr) {
      const auto received = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      if (!recording.write(static_cast<std::uint64_t>(received.count()), frame)) {
        fail(kOutputLost, "--record: writing " + quoted(options.record) + " failed");
      }
    }
    if (options.check) {
      const stream::FrameCheck check = stream::check_frame(std::string(frame, stream::kFrameSize));
      if (!check.ok) report_malformed(frame, number, check);
      if (options.motion_given) check_motion(frame, number, options);
    }
    if (options.osc != nullptr) osc_sender.send(osc::frame_of(frame, number));
    if (options.json) {
      put(json(frame));
    } else if (!options.check && options.osc == nullptr) {
      put(table(frame, number));
    }
  }
  if (options.record != nullptr && !recording.close()) {
    fail(kOutputLost, "--record: " + quoted(options.record) + " failed");
  }
  if (options.check) {
    if (!options.push) expect_nothing_after(s, options.count, options.quiet_ms);
    put(std::to_string(options.count) + " frame" + (options.count == 1 ? "" : "s") + " from " +
        address_of(options) + ", every slot well-formed" +
        (options.motion_given ? ", every frame the motion's" : "") + "\n");
  }
  // Ignored: the run is over either way.
  (void)closesocket(s);
  return kOk;
}
