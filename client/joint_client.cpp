// joint_client: shows what a joint stream server sends, or checks it against the wire rules.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "joint_frame.h"
#include "sockets.h"

namespace {

// Each way a run can end has its own status, so that scripts can tell them apart.
enum Status {
  kOk = 0,
  kMalformed = 1,
  kBadArgument = 2,
  kNoServer = 3,
  kCutShort = 4,
  kSilent = 5
};

const char kUsage[] =
    "usage: joint_client [OPTION]... [HOST] [PORT]\n"
    "Connects to a joint stream server (default 127.0.0.1, port 1433), reads frames and shows\n"
    "the 14 joints with x, y and z.\n"
    "\n"
    "  --count N      read N frames, requesting each after the first (default 1)\n"
    "  --rate FPS     send those requests at most FPS times a second\n"
    "  --json         print one JSON object per frame: joint name -> [x, y, z]\n"
    "  --check        check every frame against the wire rules instead of showing it;\n"
    "                 the first bad slot is reported by frame, joint, axis and byte\n"
    "  --timeout S    give up when no data comes for S seconds (default 10)\n"
    "  --help         show this text\n"
    "\n"
    "Exit status: 0 done, 1 malformed slot, 2 bad argument, 3 no server at that address,\n"
    "4 connection ended in the middle of a frame, 5 no data within the timeout.\n";

struct Options {
  const char* host = "127.0.0.1";
  int port = 1433;
  long count = 1;
  double rate = 0;  // requests per second; 0 for as fast as frames come
  bool json = false;
  bool check = false;
  double timeout = 10;
};

[[noreturn]] void fail(Status status, const std::string& message) {
  std::fprintf(stderr, "joint_client: %s\n", message.c_str());
  std::exit(status);
}

[[noreturn]] void bad_argument(const std::string& message) {
  fail(kBadArgument, message + " (see --help)");
}

// A positive, finite number, all of text.
double positive_number(const char* option, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0) {
    bad_argument(std::string(option) + " needs a positive number, not '" + text + "'");
  }
  return value;
}

// A whole number in [low, high], all of text.
long whole_number(const char* what, const char* text, long low, long high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) {
    bad_argument(std::string(what) + " must be a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

Options parse(int argc, char** argv) {
  Options options;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(kOk);
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--count" && has_value) {
      options.count = whole_number("--count", argv[++i], 1, 1000000000L);
    } else if (arg == "--rate" && has_value) {
      options.rate = positive_number("--rate", argv[++i]);
    } else if (arg == "--timeout" && has_value) {
      options.timeout = positive_number("--timeout", argv[++i]);
    } else if (arg.rfind('-', 0) == 0 && arg.size() > 1) {
      bad_argument("unknown option or missing value: " + arg);
    } else if (positional == 0) {
      options.host = argv[i];
      ++positional;
    } else if (positional == 1) {
      options.port = static_cast<int>(whole_number("the port", argv[i], 1, 65535));
      ++positional;
    } else {
      bad_argument("too many arguments: " + arg);
    }
  }
  return options;
}

std::string address_of(const Options& options) {
  return std::string(options.host) + ":" + std::to_string(options.port);
}

SOCKET connect_to(const Options& options) {
  const hostent* host = gethostbyname(options.host);
  if (host == nullptr || host->h_addrtype != AF_INET) {
    fail(kNoServer, "no IPv4 address for " + std::string(options.host));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<unsigned short>(options.port));
  std::memcpy(&addr.sin_addr, host->h_addr_list[0], sizeof addr.sin_addr);

  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) fail(kNoServer, "socket() error " + std::to_string(WSAGetLastError()));
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
    fail(kNoServer, "no server at " + address_of(options) + " (connect() error " +
                        std::to_string(WSAGetLastError()) + ")");
  }
  return s;
}

// Waits up to timeout seconds for s to have data or to end.
bool readable(SOCKET s, double timeout) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  timeval limit{};
  const double whole = std::floor(timeout);
  limit.tv_sec = static_cast<decltype(limit.tv_sec)>(whole);
  limit.tv_usec = static_cast<decltype(limit.tv_usec)>((timeout - whole) * 1e6);
  return select(static_cast<int>(s) + 1, &ready, nullptr, nullptr, &limit) > 0;
}

// Reads one whole frame; the bytes that came, fewer when the connection ended or went silent.
std::size_t read_frame(SOCKET s, char* frame, double timeout, bool& silent) {
  std::size_t got = 0;
  silent = false;
  while (got < kFrameSize) {
    if (!readable(s, timeout)) {
      silent = true;
      break;
    }
    const int n = recv(s, frame + got, static_cast<int>(kFrameSize - got), 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// A slot's 8 bytes as C-style text, for a report that shows what arrived.
std::string shown(const char* slot) {
  std::string text;
  for (std::size_t i = 0; i < kSlotSize; ++i) {
    const auto c = static_cast<unsigned char>(slot[i]);
    char escaped[8];
    if (c == 0) {
      std::snprintf(escaped, sizeof escaped, "\\0");
    } else if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    } else {
      std::snprintf(escaped, sizeof escaped, "%c", c);
    }
    text += escaped;
  }
  return text;
}

void print_table(const char* frame, long number) {
  if (number > 1) std::printf("\n");
  std::printf("frame %ld\n%-16s %10s %10s %10s\n", number, "joint", "x", "y", "z");
  for (int joint = 0; joint < kJointCount; ++joint) {
    std::printf("%-16s", kJointNames[joint]);
    for (int axis = 0; axis < kAxisCount; ++axis) {
      const char* slot = frame + (joint * kAxisCount + axis) * kSlotSize;
      std::printf(" %10s", check_slot(slot).bad_byte < 0 ? slot_text(slot).c_str() : "?");
    }
    std::printf("\n");
  }
}

void print_json(const char* frame) {
  std::string line = "{";
  for (int joint = 0; joint < kJointCount; ++joint) {
    line += std::string(joint > 0 ? ", \"" : "\"") + kJointNames[joint] + "\": [";
    for (int axis = 0; axis < kAxisCount; ++axis) {
      if (axis > 0) line += ", ";
      line += json_value(frame + (joint * kAxisCount + axis) * kSlotSize);
    }
    line += "]";
  }
  std::printf("%s}\n", line.c_str());
}

void report_malformed(const char* frame, long number, const FrameCheck& check) {
  const std::size_t slot = check.offset / kSlotSize;
  fail(kMalformed, "frame " + std::to_string(number) + ", joint " + kJointNames[check.joint] +
                       ", axis " + kAxisNames[check.axis] + ", byte " +
                       std::to_string(check.offset) + " of the frame: " + check.reason +
                       " (slot \"" + shown(frame + slot * kSlotSize) + "\")");
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  WSADATA stack_info{};
  // Ignored: a failed start-up shows up as the socket() failure.
  (void)WSAStartup(MAKEWORD(2, 0), &stack_info);
  const SOCKET s = connect_to(options);

  const auto start = std::chrono::steady_clock::now();
  char frame[kFrameSize];
  for (long number = 1; number <= options.count; ++number) {
    if (number > 1) {
      if (options.rate > 0) {
        std::this_thread::sleep_until(
            start +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(static_cast<double>(number - 1) / options.rate)));
      }
      // Not examined: a connection that has ended shows in the read that follows.
      (void)send(s, "r", 1, 0);
    }
    bool silent = false;
    const std::size_t got = read_frame(s, frame, options.timeout, silent);
    if (got < kFrameSize) {
      const std::string where = "frame " + std::to_string(number) + " after " +
                                std::to_string(got) + " of " + std::to_string(kFrameSize) +
                                " bytes";
      if (silent) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", options.timeout);
        fail(kSilent, "no data for " + std::string(seconds) + " s in " + where +
                          " (a server serves one client at a time)");
      }
      fail(kCutShort, "the connection ended in " + where);
    }
    if (options.check) {
      const FrameCheck check = check_frame(std::string(frame, kFrameSize));
      if (!check.ok) report_malformed(frame, number, check);
    }
    if (options.json) {
      print_json(frame);
    } else if (!options.check) {
      print_table(frame, number);
    }
  }
  if (options.check) {
    std::printf("%ld frame%s from %s, every slot well-formed\n", options.count,
                options.count == 1 ? "" : "s", address_of(options).c_str());
  }
  // Ignored: the run is over either way.
  (void)closesocket(s);
  return kOk;
}
