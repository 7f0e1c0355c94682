#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

const char kUsage[] =
    "usage: joint_player [OPTION]...\n"
    "Serves a joint stream, as joint_server does, to many clients at once: 336-byte frames of\n"
    "42 slots, a frame at connect and one more for each byte a client sends.\n"
    "\n"
    "  --port N          listen on TCP port N (default 1433; 0 lets the system pick)\n"
    "  --bind ADDR       listen on the IPv4 address ADDR only (default every interface)\n"
    "  --max-clients N   serve at most N clients at once; more wait until a place is free\n"
    "                    (1 to 10000, default 64)\n"
    "  --clients N       end, with status 0, once N clients have come and gone\n"
    "                    (1 to 1000000000)\n"
    "  --quiet           no line on standard error for each connect and departure\n"
    "\n"
    "  --motion NAME     move the joints: circle (each joint on a circle of radius 0.1\n"
    "                    around its fixed place in x and y, one turn in 360 frames)\n"
    "  --replay FILE     send the frames of a recording made by joint_client --record,\n"
    "                    byte for byte; the connection ends after the last one\n"
    "  --loop            with --replay, start the recording over at its end instead\n"
    "\n"
    "  --push HZ         send frames unasked, HZ a second (0.1 to 10000); request bytes are\n"
    "                    read and ignored\n"
    "  --push recorded   with --replay, send each frame at its recorded time\n"
    "  --speed X         with --push recorded, play X times as fast (0.01 to 100)\n"
    "  --help            show this text\n"
    "\n"
    "Every connection starts at frame 0 of its source. When ready, joint_player prints\n"
    "\"listening on ADDR:PORT\"; SIGINT or SIGTERM ends it with a summary line.\n"
    "\n"
    "Exit status: 0 done or stopped, 1 the port could not be served, 2 bad argument or\n"
    "recording.\n";

// Bytes as C-style text, so that an argument shown in a message stays on one line.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '\\' || c == '\'') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "'";
}

[[noreturn]] void bad_argument(const std::string& message) {
  fail(kExitBadArgument, message + " (see --help)");
}

// A number in [low, high] that fills text, or the end of the run naming option.
// A word that may stand in the number's place is named after the range.
double real_in(const std::string& option, const std::string& text, double low, double high,
               const std::string& or_word = "") {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= low && value <= high)) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", low, high);
    const std::string alternative = or_word.empty() ? "" : " or " + or_word;
    bad_argument(option + " must be a number from " + range + alternative + ", not " +
                 quoted(text));
  }
  return value;
}

// A whole number in [low, high] that fills text, or the end of the run naming option.
long whole_in(const std::string& option, const std::string& text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high) {
    bad_argument(option + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not " + quoted(text));
  }
  return value;
}

// Four decimal numbers of 0 to 255 with points between them, nothing else.
bool parse_ipv4(const std::string& text, unsigned char (&bytes)[4]) {
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= text.size() || text[at++] != '.')) return false;
    int value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3; ++digits) {
      value = value * 10 + (text[at++] - '0');
    }
    if (digits == 0 || value > 255) return false;
    bytes[part] = static_cast<unsigned char>(value);
  }
  return at == text.size();
}

// The options that only mean something beside another one.
void check_combinations(const PlayerOptions& options, bool motion_given, bool speed_given) {
  if (motion_given && !options.replay.empty()) {
    bad_argument("--motion and --replay are two sources; give one of them");
  }
  if (options.loop && options.replay.empty()) bad_argument("--loop needs --replay");
  if (options.pacing == Pacing::kRecorded && options.replay.empty()) {
    bad_argument("--push recorded needs --replay");
  }
  if (speed_given && options.pacing != Pacing::kRecorded) {
    bad_argument("--speed needs --push recorded");
  }
}

}  // namespace

void fail(int status, const std::string& message) {
  std::fprintf(stderr, "joint_player: %s\n", message.c_str());
  std::exit(status);
}

PlayerOptions parse_options(int argc, char** argv) {
  PlayerOptions options;
  bool motion_given = false;
  bool speed_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option but these takes a value, the next argument.
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(kExitDone);
    } else if (arg == "--quiet") {
      options.quiet = true;
      continue;
    } else if (arg == "--loop") {
      options.loop = true;
      continue;
    }
    const bool known = arg == "--port" || arg == "--bind" || arg == "--max-clients" ||
                       arg == "--clients" || arg == "--motion" || arg == "--replay" ||
                       arg == "--push" || arg == "--speed";
    if (!known) bad_argument("unknown option " + quoted(arg));
    if (i + 1 >= argc) bad_argument(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--port") {
      options.port = static_cast<int>(whole_in(arg, value, 0, 65535));
    } else if (arg == "--bind") {
      if (!parse_ipv4(value, options.bind)) {
        bad_argument("--bind must be an IPv4 address such as 127.0.0.1, not " + quoted(value));
      }
    } else if (arg == "--max-clients") {
      options.max_clients = static_cast<int>(whole_in(arg, value, 1, 10000));
    } else if (arg == "--clients") {
      options.clients = whole_in(arg, value, 1, 1000000000L);
    } else if (arg == "--motion") {
      if (!motion_named(value, options.motion)) {
        bad_argument("--motion must be one of " + std::string(motion_names()) + ", not " +
                     quoted(value));
      }
      motion_given = true;
    } else if (arg == "--replay") {
      if (value.empty()) bad_argument("--replay needs a file name, not ''");
      options.replay = value;
    } else if (arg == "--push") {
      if (value == "recorded") {
        options.pacing = Pacing::kRecorded;
      } else {
        options.pacing = Pacing::kRate;
        options.hz = real_in(arg, value, 0.1, 10000, "recorded");
      }
    } else {
      options.speed = real_in(arg, value, 0.01, 100);
      speed_given = true;
    }
  }
  check_combinations(options, motion_given, speed_given);
  return options;
}
