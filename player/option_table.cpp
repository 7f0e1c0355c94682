#include "option_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "arguments.h"
#include "fault_table.h"
#include "option_values.h"
#include "options.h"

namespace player {

namespace {

// The column at which an option's lines begin.
constexpr std::size_t kHelpColumn = 20;

const char kIntroduction[] =
    "usage: joint_player [OPTION]...\n"
    "Serves a joint stream, as joint_server does, to many clients at once: 336-byte frames of\n"
    "42 slots, a frame at connect and one more for each byte a client sends.\n";

const char kEnd[] =
    "Every connection starts at frame 0 of its source, or at --start. When ready,\n"
    "joint_player prints \"listening on ADDR:PORT\"; SIGINT, SIGTERM or SIGHUP ends every\n"
    "connection in order (at most 2 s later) and the run with a summary line; SIGUSR1\n"
    "prints one line for each connection. A pushed client that stops reading is dropped\n"
    "once about 128 KiB wait for it.\n"
    "\n"
    "Keys, when standard input is a terminal, for every connection at once: space pauses\n"
    "and resumes, '.' steps a paused run one frame on, '+' and '-' change the pace of a\n"
    "pushed stream by 1.25 inside the range of --push or --speed, 's' prints one line for\n"
    "each connection, 'q' ends the run as SIGINT does. With standard error a terminal too,\n"
    "one progress line shows the clients, the frames sent, the place in the source and the\n"
    "rate.\n"
    "\n"
    "Exit status: 0 done or stopped, 1 the port could not be served, 2 bad argument or\n"
    "recording.\n";

// Each group's heading and note, in the order of OptionGroup.
struct GroupText {
  OptionGroup group;
  const char* heading;
  const char* note;
};
const GroupText kGroups[] = {
    {OptionGroup::kServing, "", ""},
    {OptionGroup::kSource, "", ""},
    {OptionGroup::kPacing, "", ""},
    {OptionGroup::kFaults,
     "Faults, on every connection, each on its own and the same with the same --seed:\n",
     "Of --limit-bytes, --reset-after and --end-after, the first to fire ends the\n"
     "connection; once --stall-after has stalled it, none fires. Each fault shows in the\n"
     "client's lines. A scenario changes the faults at frames of each connection.\n"},
    {OptionGroup::kInformation, "", ""},
};

// A whole number in the option's range, into the member of PlayerOptions it names.
template <auto member>
void take_whole(const Option& option, const std::string& value, OptionsRead& read) {
  using Type = std::remove_reference_t<decltype(read.options.*member)>;
  read.options.*member = static_cast<Type>(
      whole_in(option.name, value, static_cast<long>(option.low), static_cast<long>(option.high)));
}

void take_bind(const Option& /*option*/, const std::string& value, OptionsRead& read) {
  if (!cli::ipv4_address(value, read.options.bind)) {
    bad_argument("--bind must be an IPv4 address such as 127.0.0.1, not " + cli::quoted(value));
  }
}

void take_quiet(const Option& /*option*/, const std::string& /*value*/, OptionsRead& read) {
  read.options.quiet = true;
}

void take_motion(const Option& /*option*/, const std::string& value, OptionsRead& read) {
  if (!stream::motion_named(value, read.options.motion)) {
    bad_argument("--motion must be one of " + std::string(stream::motion_names()) + ", not " +
                 cli::quoted(value));
  }
  read.motion_given = true;
}

void take_replay(const Option& /*option*/, const std::string& value, OptionsRead& read) {
  if (value.empty()) bad_argument("--replay needs a file name, not ''");
  read.options.replay = value;
}

void take_frames(const Option& /*option*/, const std::string& value, OptionsRead& read) {
  if (value.empty()) bad_argument("--frames needs a file name, not ''");
  read.options.frames = value;
}

void take_loop(const Option& /*option*/, const std::string& /*value*/, OptionsRead& read) {
  read.options.loop = true;
}

void take_push(const Option& option, const std::string& value, OptionsRead& read) {
  if (value == "recorded") {
    read.options.pacing = Pacing::kRecorded;
  } else {
    read.options.pacing = Pacing::kRate;
    read.options.hz = real_in(option.name, value, option.low, option.high, "recorded");
  }
}

void take_speed(const Option& option, const std::string& value, OptionsRead& read) {
  read.options.speed = real_in(option.name, value, option.low, option.high);
  read.speed_given = true;
}

// A fault's settings into the command line's phase, in the fault table's order; a fault given
// twice keeps its last settings.
void take_fault(const Option& option, const std::string& value, OptionsRead& read) {
  if (read.fault_given.empty()) read.fault_given = option.name;
  const FaultEntry& entry = fault_table()[static_cast<std::size_t>(option.fault)];
  FaultPhase::Entry fault{entry.parse(entry, value), option.fault, entry.departure_place,
                          std::string(entry.name + 2) + " " + value};
  std::vector<FaultPhase::Entry>& faults = read.options.faults.command_line().faults;
  const auto place = std::find_if(faults.begin(), faults.end(), [&](const FaultPhase::Entry& e) {
    return e.kind >= option.fault;
  });
  if (place != faults.end() && place->kind == option.fault) {
    *place = fault;
  } else {
    faults.insert(place, fault);
  }
}

void take_scenario(const Option& /*option*/, const std::string& value, OptionsRead& read) {
  if (value.empty()) bad_argument("--scenario needs a file name, not ''");
  read.options.scenario = value;
}

// --start and --duration: a frame as #N, or seconds, checked against the source later.
void take_window(const Option& option, const std::string& value, OptionsRead& read) {
  const bool length = std::string(option.name) == "--duration";
  WindowPoint& point = length ? read.options.duration : read.options.start;
  const std::string wrong = read_window_point(option.name, value, length, point);
  if (!wrong.empty()) bad_argument(wrong);
}

void take_report_lateness(const Option& /*option*/, const std::string& /*value*/,
                          OptionsRead& read) {
  read.options.report_lateness = true;
}

void take_seed(const Option& option, const std::string& value, OptionsRead& read) {
  read.options.faults.seed = static_cast<std::uint64_t>(
      whole_in(option.name, value, static_cast<long>(option.low), static_cast<long>(option.high)));
  read.options.faults.seed_given = true;
}

void show_help(const Option& /*option*/, const std::string& /*value*/, OptionsRead& /*read*/) {
  std::fputs(usage_text().c_str(), stdout);
  std::exit(kExitDone);
}

void show_version(const Option& /*option*/, const std::string& /*value*/, OptionsRead& /*read*/) {
  std::fputs("joint_player " JOINT_VERSION "\n", stdout);
  std::exit(kExitDone);
}

std::vector<Option> made_table() {
  std::vector<Option> table{
      {"--port",
       {{"N", "listen on TCP port N (default 1433; 0 lets the system pick)\n"}},
       OptionGroup::kServing,
       0,
       65535,
       take_whole<&PlayerOptions::port>},
      {"--bind",
       {{"ADDR", "listen on the IPv4 address ADDR only (default every interface)\n"}},
       OptionGroup::kServing,
       0,
       0,
       take_bind},
      {"--max-clients",
       {{"N",
         "serve at most N clients at once; more wait until a place is free\n"
         "(1 to 10000, default 64)\n"}},
       OptionGroup::kServing,
       1,
       10000,
       take_whole<&PlayerOptions::max_clients>},
      {"--clients",
       {{"N", "end, with status 0, once N clients have come and gone\n(1 to 1000000000)\n"}},
       OptionGroup::kServing,
       1,
       1000000000,
       take_whole<&PlayerOptions::clients>},
      {"--quiet",
       {{"", "no line on standard error for each connect and departure\n"}},
       OptionGroup::kServing,
       0,
       0,
       take_quiet},
      {"--motion",
       {{"NAME",
         "move the joints, one period after another (frames, and seconds at\n"
         "30 frames a second):\n"
         "  circle  each joint on a circle of radius 0.1 around its fixed\n"
         "          place in x and y (360 frames, 12 s)\n"
         "  stand   a person 1.75 m tall standing still, relaxed, facing the\n"
         "          sensor 2 m away, in metres, y up (1 frame)\n"
         "  walk    that person walking on the spot (36 frames, 1.2 s)\n"
         "  wave    standing, waving the right hand above the shoulder\n"
         "          (20 frames, 0.67 s)\n"
         "  squat   squatting down and up again (90 frames, 3 s)\n"}},
       OptionGroup::kSource,
       0,
       0,
       take_motion},
      {"--replay",
       {{"FILE",
         "send the frames of a recording made by joint_client --record,\n"
         "byte for byte; the connection ends after the last one\n"}},
       OptionGroup::kSource,
       0,
       0,
       take_replay},
      {"--frames",
       {{"FILE",
         "send the frames of a text file, one a line: 42 numbers, each\n"
         "sent as its slot, or a slot's text in double quotes, sent as it\n"
         "stands (\"-nan,\"); commas or whitespace between them; a header\n"
         "line and a first column named time_us are skipped; the\n"
         "connection ends after the last frame\n"}},
       OptionGroup::kSource,
       0,
       0,
       take_frames},
      {"--loop",
       {{"",
         "with --replay or --frames, start over at the end instead; with\n"
         "--duration, the window again and again, for any source\n"}},
       OptionGroup::kSource,
       0,
       0,
       take_loop},
      {"--start",
       {{"T",
         "start every connection at T in the source: a frame as #N ('#300'),\n"
         "or seconds, of a recording from its first frame's recorded time,\n"
         "of a source pushed at --push HZ as seconds x HZ frames\n"}},
       OptionGroup::kSource,
       0,
       0,
       take_window},
      {"--duration",
       {{"T",
         "end every connection's stream in order after T of the source, as\n"
         "#N frames or seconds, as for --start; a point past a recording's\n"
         "end is refused with its length\n"}},
       OptionGroup::kSource,
       0,
       0,
       take_window},
      {"--push",
       {{"HZ",
         "send frames unasked, HZ a second (0.1 to 10000); request bytes are\n"
         "read and ignored\n"},
        {"recorded", "with --replay, send each frame at its recorded time\n"}},
       OptionGroup::kPacing,
       0.1,
       10000,
       take_push},
      {"--speed",
       {{"X", "with --push recorded, play X times as fast (0.01 to 100)\n"}},
       OptionGroup::kPacing,
       0.01,
       100,
       take_speed},
  };
  const std::vector<FaultEntry>& faults = fault_table();
  for (std::size_t i = 0; i < faults.size(); ++i) {
    table.push_back(Option{faults[i].name, faults[i].forms, OptionGroup::kFaults, faults[i].low,
                           faults[i].high, take_fault, static_cast<int>(i)});
  }
  table.push_back(Option{"--scenario",
                         {{"FILE",
                           "the faults from a scenario file: which hold from which frame of\n"
                           "each connection on, for every client or the K-th\n"
                           "(docs/scenarios.md); no fault option beside it\n"}},
                         OptionGroup::kFaults,
                         0,
                         0,
                         take_scenario});
  table.push_back(Option{"--seed",
                         {{"N",
                           "the seed of the random choices of --slice and --latency\n"
                           "(0 to 2147483647; without it, one is drawn and shown)\n"}},
                         OptionGroup::kFaults,
                         0,
                         2147483647,
                         take_seed});
  table.push_back(Option{"--report-lateness",
                         {{"",
                           "at the end, one more line on standard output: the frames\n"
                           "pushed, and the most any went out after it fell due (until\n"
                           "the socket took its last byte)\n"}},
                         OptionGroup::kInformation,
                         0,
                         0,
                         take_report_lateness});
  table.push_back(
      Option{"--help", {{"", "show this text\n"}}, OptionGroup::kInformation, 0, 0, show_help});
  table.push_back(Option{
      "--version", {{"", "show the version\n"}}, OptionGroup::kInformation, 0, 0, show_version});
  return table;
}

// One form's rows of --help: the option and its argument, its lines beside or below them.
std::string help_rows(const char* name, const HelpForm& form) {
  std::string left = std::string("  ") + name;
  if (form.argument[0] != '\0') left += std::string(" ") + form.argument;
  const std::string indent(kHelpColumn, ' ');
  std::string rows;
  std::string lines = form.lines;
  if (left.size() + 2 <= kHelpColumn) {
    rows = left + std::string(kHelpColumn - left.size(), ' ');
  } else {
    rows = left + "\n" + indent;
  }
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    if (at > 0) rows += indent;
    rows += lines.substr(at, end - at + 1);
    at = end + 1;
  }
  return rows;
}

}  // namespace

const std::vector<Option>& option_table() {
  static const std::vector<Option> table = made_table();
  return table;
}

std::string usage_text() {
  std::string text = kIntroduction;
  for (const GroupText& group : kGroups) {
    text += "\n";
    text += group.heading;
    for (const Option& option : option_table()) {
      if (option.group != group.group) continue;
      for (const HelpForm& form : option.forms) text += help_rows(option.name, form);
    }
    text += group.note;
  }
  return text + "\n" + kEnd;
}

}  // namespace player
