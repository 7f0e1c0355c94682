#include "options.h"

#include <limits>
#include <string>
#include <vector>

#include "arguments.h"

namespace client {

namespace {

using Row = cli::Option<Options>;

const cli::Program kProgram{"joint_client", JOINT_VERSION, usage, kOutputLost};

const cli::Help kHelp{
    "usage: joint_client [OPTION]... [HOST] [PORT]\n"
    "Connects to a joint stream server (default 127.0.0.1, port 1433), reads frames and shows\n"
    "the 14 joints with x, y and z.\n",
    {{}},
    "A value of 1000000 or more, or -100000 or less, arrives cut before its point, so its\n"
    "size is unknown: the table shows its 7 characters followed by \"...\", and --json null.\n"
    "\n"
    "Exit status: 0 done, 1 malformed slot, 2 bad argument, 3 no server at that address\n"
    "(or none answered), 4 connection ended before the last frame was whole, 5 no data\n"
    "within the timeout, 6 bytes sent unasked, 7 connection reset or ended before its\n"
    "first byte (the server may be serving another client, or restarting), 8 the output\n"
    "(or the --record file, or --osc's socket) could not be written, 9 a frame that is not\n"
    "--motion's, 10 stopped by Ctrl+C (SIGINT), SIGTERM or SIGHUP before the run was done.\n",
    17};

// The motions the check holds a stream to, from the motion table, ", " between them and
// last before the last one.
std::string checked_motions(const char* last) {
  std::vector<std::string> names;
  for (const stream::Motion& motion : stream::motions()) {
    if (motion.checked) names.emplace_back(motion.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
  }
  return text;
}

// The help of --motion, its list of motions filled into lines as wide as the others'.
const char* motion_help() {
  static const std::string help = [] {
    constexpr std::size_t kWidth = 68;
    std::string text = "with --check, hold every frame to joint_player's motion NAME\n";
    std::string line;
    const std::string words = "(" + checked_motions(" or ") + "), byte for byte";
    for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 1) {
      end = words.find(' ', at);
      const std::string word = words.substr(at, end - at);
      if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
        text += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    return text + line + "\n";
  }();
  return help.c_str();
}

// The one way to show frames of a run; a second one is refused.
void show_as(Options& options, Output output, const cli::Value& flag) {
  if (options.output != Output::kTable && options.output != output) {
    cli::bad_argument(
        "--check, --json and --lines are ways to show frames; give one of them, not " +
        cli::quoted(flag.name()) + " too");
  }
  options.output = output;
}

// The options that only mean something beside another one.
void check_combinations(const Options& options) {
  if (options.motion_given && options.output != Output::kCheck) {
    cli::bad_argument("--motion needs --check");
  }
  if (options.push && options.rate > 0) {
    cli::bad_argument("--rate paces requests; --push sends none");
  }
  if (options.osc_prefix_given && !options.osc) cli::bad_argument("--osc-prefix needs --osc");
}

}  // namespace

const std::vector<Row>& option_table() {
  static const std::vector<Row> table{
      {"--count",
       {{"N",
         "read N frames, requesting each after the first ({range};\n"
         "default 1, with --osc every frame until the stream ends)\n"}},
       1,
       1000000000,
       [](Options& o, const cli::Value& v) {
         o.count = v.whole();
         o.count_given = true;
       }},
      {"--rate",
       {{"FPS", "send those requests at most FPS times a second ({range})\n"}},
       0.001,
       1000000,
       [](Options& o, const cli::Value& v) { o.rate = v.number(); }},
      {"--json",
       {{"", "print one JSON object per frame: joint name -> [x, y, z]\n"}},
       0,
       0,
       [](Options& o, const cli::Value& v) { show_as(o, Output::kJson, v); }},
      {"--lines",
       {{"",
         "print each frame as one line of its 42 slot texts in stream order,\n"
         "single spaces between them, as a grader reads them; a malformed\n"
         "slot ends the run with status 1 and no line for its frame\n"}},
       0,
       0,
       [](Options& o, const cli::Value& v) {
         show_as(o, Output::kLines, v);
         o.check = true;
       }},
      {"--check",
       {{"",
         "check every frame against the wire rules instead of showing it;\n"
         "the first bad slot is reported by frame, joint, axis and byte,\n"
         "and so are bytes the server sends unasked\n"}},
       0,
       0,
       [](Options& o, const cli::Value& v) {
         show_as(o, Output::kCheck, v);
         o.check = true;
       }},
      {"--quiet",
       {{"S",
         "with --check, wait S seconds after the last frame for bytes sent\n"
         "unasked ({range}, default 0.2)\n"}},
       0,
       60,
       [](Options& o, const cli::Value& v) { o.quiet_ms = v.milliseconds(); }},
      {"--timeout",
       {{"S",
         "give up when a connect, or the next bytes of a frame, take longer\n"
         "than S seconds ({range}, default 10): the limit is on each\n"
         "gap between bytes, not on the whole run\n"}},
       0.001,
       86400,
       [](Options& o, const cli::Value& v) { o.timeout_ms = v.milliseconds(); }},
      {"--wait",
       {{"S",
         "keep trying to connect for up to S seconds, for a server that is\n"
         "starting or restarting ({range}, default 0: one try)\n"}},
       0,
       86400,
       [](Options& o, const cli::Value& v) { o.wait_ms = v.milliseconds(); }},
      {"--push",
       {{"",
         "frames come unasked (joint_player --push): send no requests, and\n"
         "with --check, frames do not count as sent unasked\n"}},
       0,
       0,
       [](Options& o, const cli::Value& /*v*/) { o.push = true; }},
      {"--motion",
       {{"NAME", motion_help()}},
       0,
       0,
       [](Options& o, const cli::Value& v) {
         const stream::Motion* motion = stream::motion_named(v.text());
         if (motion == nullptr || !motion->checked) v.refuse("one of " + checked_motions(", "));
         o.motion = *motion;
         o.motion_given = true;
       }},
      {"--record",
       {{"FILE",
         "write every whole frame received, with its time, to FILE, as\n"
         "joint_player --replay reads it; FILE is replaced once the run\n"
         "ends with a frame recorded, and left as it was when none came\n"
         "or a write failed\n"}},
       0,
       0,
       [](Options& o, const cli::Value& v) { o.record = v.file_name(); }},
      {"--osc",
       {{"HOST:PORT",
         "send every frame over UDP to HOST:PORT as an OSC bundle instead of\n"
         "showing it: a message /joint for each joint (s name, f x, f y, f z),\n"
         "then /frame (i frame number, i joints left out for a slot that\n"
         "shows no number)\n"}},
       0,
       0,
       [](Options& o, const cli::Value& v) {
         if (!osc::parse_target(v.text(), o.osc_target)) {
           v.refuse("HOST:PORT, a port from 1 to 65535");
         }
         o.osc = true;
       }},
      {"--osc-prefix",
       {{"P", "put P, such as /body, before every OSC address\n"}},
       0,
       0,
       [](Options& o, const cli::Value& v) {
         o.osc_target.prefix = v.text();
         o.osc_prefix_given = true;
         if (!osc::valid_prefix(o.osc_target.prefix)) {
           v.refuse(
               "an OSC address such as /body (each part after a /, printable, without spaces or "
               "#*,?[]{}; at most " +
               std::to_string(osc::kLongestPrefix) + " characters)");
         }
       }},
      cli::help_option<Options>(),
      cli::version_option<Options>(),
  };
  return table;
}

std::string usage() { return cli::help_text(kHelp, cli::option_help(option_table())); }

Options parse_options(int argc, char** argv) {
  static const std::vector<cli::Operand<Options>> operands{
      {"the host", 0, 0, [](Options& o, const cli::Value& v) { o.host = v.text(); }},
      {"the port", 1, 65535,
       [](Options& o, const cli::Value& v) { o.port = static_cast<int>(v.whole()); }},
  };
  Options options;
  cli::read(kProgram, option_table(), operands, argc, argv, options);
  check_combinations(options);
  if (options.osc && !options.count_given) {
    // Every frame: one short of the largest count, so that the frame number never overflows.
    options.count = std::numeric_limits<long>::max() - 1;
  }
  return options;
}

}  // namespace client
