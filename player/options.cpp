#include "options.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "arguments.h"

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
    "  --frames FILE     send the frames of a text file, one a line: 42 numbers, each\n"
    "                    sent as its slot, or a slot's text in double quotes, sent as it\n"
    "                    stands (\"-nan,\"); commas or whitespace between them; a header\n"
    "                    line and a first column named time_us are skipped; the\n"
    "                    connection ends after the last frame\n"
    "  --loop            with --replay or --frames, start over at the end instead\n"
    "\n"
    "  --push HZ         send frames unasked, HZ a second (0.1 to 10000); request bytes are\n"
    "                    read and ignored\n"
    "  --push recorded   with --replay, send each frame at its recorded time\n"
    "  --speed X         with --push recorded, play X times as fast (0.01 to 100)\n"
    "\n"
    "Faults, on every connection, each on its own and the same with the same --seed:\n"
    "  --slice N[:V]     write each frame in pieces of N bytes (1 to 336), each its own\n"
    "                    send; with V (below N), each piece N-V to N+V bytes, at random\n"
    "  --latency MS[:JITTER]\n"
    "                    hold each frame MS milliseconds (0 to 60000) before it goes out;\n"
    "                    with JITTER (up to MS), MS-JITTER to MS+JITTER, at random\n"
    "  --limit-bytes N   end the connection in order (FIN) once N bytes have gone out, in\n"
    "                    the middle of a frame unless N is a multiple of 336\n"
    "                    (1 to 2000000000)\n"
    "  --reset-after N   reset the connection (RST) once the client has all of N whole\n"
    "                    frames (0 to 1000000000)\n"
    "  --stall-after N   send nothing more after N frames, and keep the connection open\n"
    "                    and reading (0 to 1000000000)\n"
    "  --corrupt-every N\n"
    "                    damage one slot in every Nth frame (1 to 1000000000): the first\n"
    "                    byte of its text becomes 'x', which begins no value's text; the\n"
    "                    slot moves on by one each time, from head's x\n"
    "  --seed N          the seed of the random choices of --slice and --latency\n"
    "                    (0 to 2147483647; without it, one is drawn and shown)\n"
    "Of --limit-bytes and --reset-after, the first to fire ends the connection; once\n"
    "--stall-after has stalled it, neither fires. Each fault shows in the client's lines.\n"
    "\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Every connection starts at frame 0 of its source. When ready, joint_player prints\n"
    "\"listening on ADDR:PORT\"; SIGINT or SIGTERM ends it with a summary line.\n"
    "\n"
    "Exit status: 0 done or stopped, 1 the port could not be served, 2 bad argument or\n"
    "recording.\n";

using cli::quoted;

[[noreturn]] void bad_argument(const std::string& message) {
  fail(kExitBadArgument, message + " (see --help)");
}

// A number in [low, high] that fills text, or the end of the run naming option.
// A word that may stand in the number's place is named after the range.
double real_in(const std::string& option, const std::string& text, double low, double high,
               const std::string& or_word = "") {
  double value = 0;
  if (!cli::decimal_number(text, low, high, value)) {
    const std::string alternative = or_word.empty() ? "" : " or " + or_word;
    bad_argument(option + " must be a number from " + cli::number_text(low) + " to " +
                 cli::number_text(high) + alternative + ", not " + quoted(text));
  }
  return value;
}

using cli::whole_number;

// A whole number in [low, high] that fills text, or the end of the run naming option.
long whole_in(const std::string& option, const std::string& text, long low, long high) {
  long value = 0;
  if (!whole_number(text, low, high, value)) {
    bad_argument(option + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not " + quoted(text));
  }
  return value;
}

// The N[:V] of a fault: N in [low, high] and V, after a colon, from 0 to most(N); V is 0
// when not given. Anything else ends the run naming option and the form it takes.
void whole_and_variation(const std::string& option, const std::string& text, const char* form,
                         long low, long high, long (*most)(long), long& first, long& second) {
  const std::size_t colon = text.find(':');
  second = 0;
  const bool good =
      whole_number(text.substr(0, colon), low, high, first) &&
      (colon == std::string::npos || whole_number(text.substr(colon + 1), 0, most(first), second));
  if (!good) {
    bad_argument(option + " must be " + form + ", not " + quoted(text));
  }
}

// The options that only mean something beside another one.
void check_combinations(const PlayerOptions& options, bool motion_given, bool speed_given) {
  if (motion_given && !options.replay.empty()) {
    bad_argument("--motion and --replay are two sources; give one of them");
  }
  if (!options.frames.empty() && (motion_given || !options.replay.empty())) {
    bad_argument("--frames is a source of its own; give one of --frames, --motion, --replay");
  }
  if (options.loop && options.replay.empty() && options.frames.empty()) {
    bad_argument("--loop needs --replay or --frames");
  }
  if (options.pacing == Pacing::kRecorded && options.replay.empty()) {
    bad_argument("--push recorded needs --replay");
  }
  if (speed_given && options.pacing != Pacing::kRecorded) {
    bad_argument("--speed needs --push recorded");
  }
  if (options.seed_given && !options.faults.random()) {
    bad_argument("--seed needs --slice N:V or --latency MS:JITTER, whose random choices it makes");
  }
}

// Reads the value of a fault's option into faults; false if arg names none.
bool parse_fault(const std::string& arg, const std::string& value, PlayerOptions& options) {
  FaultOptions& faults = options.faults;
  long first = 0;
  long second = 0;
  if (arg == "--slice") {
    whole_and_variation(
        arg, value, "N or N:V, N a whole number from 1 to 336 and V below it", 1, 336,
        [](long n) { return n - 1; }, first, second);
    faults.slice = static_cast<int>(first);
    faults.slice_vary = static_cast<int>(second);
  } else if (arg == "--latency") {
    whole_and_variation(
        arg, value,
        "MS or MS:JITTER, MS whole milliseconds from 0 to 60000 and JITTER "
        "up to MS",
        0, 60000, [](long ms) { return ms; }, first, second);
    faults.latency = true;
    faults.latency_ms = first;
    faults.jitter_ms = second;
  } else if (arg == "--limit-bytes") {
    if (value == "0") {
      bad_argument(
          "--limit-bytes 0 would end every connection before its first byte, which cuts "
          "no frame: give 1 or more, or --reset-after 0 for a connection that ends at once");
    }
    faults.limit_bytes = static_cast<std::uint64_t>(whole_in(arg, value, 1, 2000000000));
  } else if (arg == "--reset-after") {
    faults.reset_after = static_cast<std::uint64_t>(whole_in(arg, value, 0, 1000000000));
  } else if (arg == "--stall-after") {
    faults.stall_after = static_cast<std::uint64_t>(whole_in(arg, value, 0, 1000000000));
  } else if (arg == "--corrupt-every") {
    faults.corrupt_every = static_cast<std::uint64_t>(whole_in(arg, value, 1, 1000000000));
  } else if (arg == "--seed") {
    faults.seed = static_cast<std::uint64_t>(whole_in(arg, value, 0, 2147483647));
    options.seed_given = true;
  } else {
    return false;
  }
  return true;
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
    } else if (arg == "--version") {
      std::fputs("joint_player " JOINT_VERSION "\n", stdout);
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
                       arg == "--frames" || arg == "--push" || arg == "--speed" ||
                       arg == "--slice" || arg == "--latency" || arg == "--limit-bytes" ||
                       arg == "--reset-after" || arg == "--stall-after" ||
                       arg == "--corrupt-every" || arg == "--seed";
    if (!known) bad_argument("unknown option " + quoted(arg));
    if (i + 1 >= argc) bad_argument(arg + " needs a value");
    const std::string value = argv[++i];
    if (parse_fault(arg, value, options)) continue;
    if (arg == "--port") {
      options.port = static_cast<int>(whole_in(arg, value, 0, 65535));
    } else if (arg == "--bind") {
      if (!cli::ipv4_address(value, options.bind)) {
        bad_argument("--bind must be an IPv4 address such as 127.0.0.1, not " + quoted(value));
      }
    } else if (arg == "--max-clients") {
      options.max_clients = static_cast<int>(whole_in(arg, value, 1, 10000));
    } else if (arg == "--clients") {
      options.clients = whole_in(arg, value, 1, 1000000000L);
    } else if (arg == "--motion") {
      if (!stream::motion_named(value, options.motion)) {
        bad_argument("--motion must be one of " + std::string(stream::motion_names()) + ", not " +
                     quoted(value));
      }
      motion_given = true;
    } else if (arg == "--replay") {
      if (value.empty()) bad_argument("--replay needs a file name, not ''");
      options.replay = value;
    } else if (arg == "--frames") {
      if (value.empty()) bad_argument("--frames needs a file name, not ''");
      options.frames = value;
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
  if (!options.seed_given) {
    // Shown as the run starts, so that a run worth repeating can be.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    options.faults.seed = static_cast<std::uint64_t>(
                              std::chrono::duration_cast<std::chrono::microseconds>(now).count()) %
                          2147483648ULL;
  }
  return options;
}
