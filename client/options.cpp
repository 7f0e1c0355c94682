#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "arguments.h"

namespace client {

namespace {

// The help before the options and after them.
const char kSummary[] =
    "usage: joint_client [OPTION]... [HOST] [PORT]\n"
    "Connects to a joint stream server (default 127.0.0.1, port 1433), reads frames and shows\n"
    "the 14 joints with x, y and z.\n"
    "\n";

const char kAfterTheOptions[] =
    "\n"
    "A value of 1000000 or more, or -100000 or less, arrives cut before its point, so its\n"
    "size is unknown: the table shows its 7 characters followed by \"...\", and --json null.\n"
    "\n"
    "Exit status: 0 done, 1 malformed slot, 2 bad argument, 3 no server at that address\n"
    "(or none answered), 4 connection ended before the last frame was whole, 5 no data\n"
    "within the timeout, 6 bytes sent unasked, 7 connection reset or ended before its\n"
    "first byte (the server may be serving another client, or restarting), 8 the output\n"
    "(or the --record file, or --osc's socket) could not be written, 9 a frame that is not\n"
    "--motion's, 10 stopped by Ctrl+C (SIGINT), SIGTERM or SIGHUP before the run was done.\n";

// The column where the options' texts start in the help.
constexpr std::size_t kTextColumn = 17;

// Ends the run with one line naming what cannot be used, before anything has started.
[[noreturn]] void bad_argument(const std::string& message) {
  std::fprintf(stderr, "joint_client: %s (see --help)\n", message.c_str());
  std::exit(kBadArgument);
}

// An argument as the user gave it, on one line whatever it holds.
std::string quoted(const char* text) { return cli::quoted(text); }

// The range of an option's number, as its help and its refusal give it.
std::string range_of(const OptionRow& row) {
  return cli::number_text(row.low) + " to " + cli::number_text(row.high);
}

// A number in the option's range, all of text; the bounds keep every later conversion in
// range.
double number(const OptionRow& row, const char* text) {
  double value = 0;
  if (!cli::decimal_number(text, row.low, row.high, value)) {
    bad_argument(std::string(row.name) + " must be a number from " + range_of(row) + ", not " +
                 quoted(text));
  }
  return value;
}

// Seconds in the option's range, as whole milliseconds, none of them lost to rounding down.
int milliseconds(const OptionRow& row, const char* text) {
  return static_cast<int>(std::ceil(number(row, text) * 1000));
}

// A whole number in [low, high], all of text, for what names it.
long whole(const std::string& what, const char* text, long low, long high) {
  long value = 0;
  if (!cli::whole_number(text, low, high, value)) {
    bad_argument(what + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not " + quoted(text));
  }
  return value;
}

// A whole number in the option's range, all of text.
long whole(const OptionRow& row, const char* text) {
  return whole(row.name, text, static_cast<long>(row.low), static_cast<long>(row.high));
}

// The one way to show frames of a run; a second one is refused.
void show_as(Options& options, Output output, const OptionRow& row) {
  if (options.output != Output::kTable && options.output != output) {
    bad_argument("--check, --json and --lines are ways to show frames; give one of them, not " +
                 quoted(row.name) + " too");
  }
  options.output = output;
}

// Whether arg has the form of an option. A negative number has not: in the port's place it
// is a bad port, not an unknown option.
bool is_option(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// The option called name, or nullptr for none.
const OptionRow* row_named(const std::string& name) {
  for (const OptionRow& row : option_table()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// The options that only mean something beside another one.
void check_combinations(const Options& options) {
  if (options.motion_given && options.output != Output::kCheck) {
    bad_argument("--motion needs --check");
  }
  if (options.push && options.rate > 0) bad_argument("--rate paces requests; --push sends none");
  if (options.osc_prefix_given && !options.osc) bad_argument("--osc-prefix needs --osc");
}

}  // namespace

const std::vector<OptionRow>& option_table() {
  static const std::vector<OptionRow> table = {
      {"--count", "N", 1, 1000000000,
       "read N frames, requesting each after the first ({range};\ndefault 1, with --osc every "
       "frame until the stream ends)",
       [](Options& o, const OptionRow& row, const char* v) {
         o.count = whole(row, v);
         o.count_given = true;
       }},
      {"--rate", "FPS", 0.001, 1000000, "send those requests at most FPS times a second ({range})",
       [](Options& o, const OptionRow& row, const char* v) { o.rate = number(row, v); }},
      {"--json", nullptr, 0, 0, "print one JSON object per frame: joint name -> [x, y, z]",
       [](Options& o, const OptionRow& row, const char* /*v*/) { show_as(o, Output::kJson, row); }},
      {"--lines", nullptr, 0, 0,
       "print each frame as one line of its 42 slot texts in stream order,\nsingle spaces "
       "between them, as a grader reads them; a malformed\nslot ends the run with status 1 "
       "and no line for its frame",
       [](Options& o, const OptionRow& row, const char* /*v*/) {
         show_as(o, Output::kLines, row);
         o.check = true;
       }},
      {"--check", nullptr, 0, 0,
       "check every frame against the wire rules instead of showing it;\nthe first bad slot "
       "is reported by frame, joint, axis and byte,\nand so are bytes the server sends unasked",
       [](Options& o, const OptionRow& row, const char* /*v*/) {
         show_as(o, Output::kCheck, row);
         o.check = true;
       }},
      {"--quiet", "S", 0, 60,
       "with --check, wait S seconds after the last frame for bytes sent\nunasked ({range}, "
       "default 0.2)",
       [](Options& o, const OptionRow& row, const char* v) { o.quiet_ms = milliseconds(row, v); }},
      {"--timeout", "S", 0.001, 86400,
       "give up when a connect, or the next bytes of a frame, take longer\nthan S seconds "
       "({range}, default 10): the limit is on each\ngap between bytes, not on the whole run",
       [](Options& o, const OptionRow& row, const char* v) {
         o.timeout_ms = milliseconds(row, v);
       }},
      {"--wait", "S", 0, 86400,
       "keep trying to connect for up to S seconds, for a server that is\nstarting or "
       "restarting ({range}, default 0: one try)",
       [](Options& o, const OptionRow& row, const char* v) { o.wait_ms = milliseconds(row, v); }},
      {"--push", nullptr, 0, 0,
       "frames come unasked (joint_player --push): send no requests, and\nwith --check, "
       "frames do not count as sent unasked",
       [](Options& o, const OptionRow& /*row*/, const char* /*v*/) { o.push = true; }},
      {"--motion", "NAME", 0, 0,
       "with --check, hold every frame to joint_player's motion NAME\n(circle, stand, walk, "
       "wave or squat), byte for byte",
       [](Options& o, const OptionRow& row, const char* v) {
         if (!stream::motion_named(v, o.motion)) {
           bad_argument(std::string(row.name) + " must be one of " + stream::motion_names() +
                        ", not " + quoted(v));
         }
         o.motion_given = true;
       }},
      {"--record", "FILE", 0, 0,
       "write every whole frame received, with its time, to FILE, as\njoint_player --replay "
       "reads it; FILE is replaced once the run\nends with a frame recorded, and left as it "
       "was when none came\nor a write failed",
       [](Options& o, const OptionRow& row, const char* v) {
         if (*v == '\0') bad_argument(std::string(row.name) + " needs a file name, not ''");
         o.record = v;
       }},
      {"--osc", "HOST:PORT", 0, 0,
       "send every frame over UDP to HOST:PORT as an OSC bundle instead of\nshowing it: a "
       "message /joint for each joint (s name, f x, f y, f z),\nthen /frame (i frame number, "
       "i joints left out for a slot that\nshows no number)",
       [](Options& o, const OptionRow& row, const char* v) {
         if (!osc::parse_target(v, o.osc_target)) {
           bad_argument(std::string(row.name) + " must be HOST:PORT, a port from 1 to 65535, not " +
                        quoted(v));
         }
         o.osc = true;
       }},
      {"--osc-prefix", "P", 0, 0, "put P, such as /body, before every OSC address",
       [](Options& o, const OptionRow& row, const char* v) {
         o.osc_target.prefix = v;
         o.osc_prefix_given = true;
         if (!osc::valid_prefix(o.osc_target.prefix)) {
           bad_argument(std::string(row.name) +
                        " must be an OSC address such as /body (each part after a /, "
                        "printable, without spaces or #*,?[]{}; at most " +
                        std::to_string(osc::kLongestPrefix) + " characters), not " + quoted(v));
         }
       }},
      {"--help", nullptr, 0, 0, "show this text",
       [](Options& o, const OptionRow& /*row*/, const char* /*v*/) { o.action = Action::kHelp; }},
      {"--version", nullptr, 0, 0, "show the version",
       [](Options& o, const OptionRow& /*row*/, const char* /*v*/) {
         o.action = Action::kVersion;
       }},
  };
  return table;
}

std::string usage() {
  std::string text = kSummary;
  for (const OptionRow& row : option_table()) {
    std::string help = row.help;
    if (const std::size_t at = help.find("{range}"); at != std::string::npos) {
      help.replace(at, 7, range_of(row));
    }
    std::string line = std::string("  ") + row.name;
    if (row.value != nullptr) line += std::string(" ") + row.value;
    // A name that leaves less than two spaces before the column has its text start on the
    // next line: two spaces are what tell the name from its text, as the manual page reads it.
    if (line.size() + 2 > kTextColumn) line += "\n" + std::string(kTextColumn, ' ');
    line.resize(std::max(line.size(), kTextColumn), ' ');
    text += line;
    for (std::size_t from = 0;;) {
      const std::size_t end = help.find('\n', from);
      text += help.substr(from, end - from) + "\n";
      if (end == std::string::npos) break;
      from = end + 1;
      text += std::string(kTextColumn, ' ');
    }
  }
  return text + kAfterTheOptions;
}

Options parse_options(int argc, char** argv) {
  Options options;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const OptionRow* row = row_named(arg);
    if (row != nullptr && (row->value == nullptr || i + 1 < argc)) {
      row->set(options, *row, row->value != nullptr ? argv[++i] : nullptr);
      // After --help or --version, nothing else matters.
      if (options.action != Action::kRun) return options;
    } else if (is_option(arg) || (arg[0] == '-' && positional == 0)) {
      // No host starts with '-'.
      bad_argument("unknown option or missing value: " + quoted(argv[i]));
    } else if (positional == 0) {
      options.host = argv[i];
      ++positional;
    } else if (positional == 1) {
      options.port = static_cast<int>(whole("the port", argv[i], 1, 65535));
      ++positional;
    } else {
      bad_argument("too many arguments: " + quoted(argv[i]));
    }
  }
  check_combinations(options);
  if (options.osc && !options.count_given) {
    // Every frame: one short of the largest count, so that the frame number never overflows.
    options.count = std::numeric_limits<long>::max() - 1;
  }
  return options;
}

}  // namespace client
