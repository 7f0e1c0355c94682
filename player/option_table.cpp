#include "option_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "arguments.h"
#include "fault_table.h"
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
  const char* heading;
  const char* note;
};
const GroupText kGroups[] = {
    {"", ""},
    {"", ""},
    {"", ""},
    {"Faults, on every connection, each on its own and the same with the same --seed:\n",
     "Of --limit-bytes, --reset-after and --end-after, the first to fire ends the\n"
     "connection; once --stall-after has stalled it, none fires. Each fault shows in the\n"
     "client's lines. A scenario changes the faults at frames of each connection.\n"},
    {"", ""},
};

// A whole number in the option's range, into the member of PlayerOptions it names.
template <auto member>
void take_whole(OptionsRead& read, const cli::Value& value) {
  using Type = std::remove_reference_t<decltype(read.options.*member)>;
  read.options.*member = static_cast<Type>(value.whole());
}

void take_bind(OptionsRead& read, const cli::Value& value) {
  if (!cli::ipv4_address(value.text(), read.options.bind)) {
    value.refuse("an IPv4 address such as 127.0.0.1");
  }
}

void take_quiet(OptionsRead& read, const cli::Value& /*value*/) { read.options.quiet = true; }

void take_motion(OptionsRead& read, const cli::Value& value) {
  const stream::Motion* motion = stream::motion_named(value.text());
  if (motion == nullptr) value.refuse("one of " + stream::motion_names());
  read.options.motion = *motion;
  read.motion_given = true;
}

// A motion's period as --help gives it: frames, and seconds at 30 frames a second.
std::string period_text(int frames) {
  if (frames == 1) return "(1 frame)";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", frames / 30.0);
  std::string text = seconds;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return "(" + std::to_string(frames) + " frames, " + text + " s)";
}

// The lines of --motion in --help, made from the motion table: each motion's name and help,
// its period behind the last line or, where that would pass the others' width, below it.
const char* motion_lines() {
  static const std::string lines = [] {
    constexpr std::size_t kWidth = 66;
    std::size_t column = 0;
    for (const stream::Motion& motion : stream::motions()) {
      column = std::max(column, std::strlen(motion.name) + 4);
    }
    std::string text =
        "move the joints, one period after another (frames, and seconds at\n"
        "30 frames a second):\n";
    for (const stream::Motion& motion : stream::motions()) {
      const std::string help = motion.help;
      std::vector<std::string> rows;
      for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 1) {
        end = help.find('\n', at);
        rows.push_back(help.substr(at, end - at));
      }
      const std::string period = period_text(motion.period);
      if (column + rows.back().size() + 1 + period.size() <= kWidth) {
        rows.back() += " " + period;
      } else {
        rows.push_back(period);
      }
      std::string left = std::string("  ") + motion.name;
      left.resize(column, ' ');
      for (std::size_t i = 0; i < rows.size(); ++i) {
        text += (i == 0 ? left : std::string(column, ' ')) + rows[i] + "\n";
      }
    }
    return text;
  }();
  return lines.c_str();
}

// Prints every motion, for users and for the scripts that draw and record them, and ends
// the run.
void list_motions(OptionsRead& /*read*/, const cli::Value& /*value*/) {
  for (const stream::Motion& motion : stream::motions()) {
    std::printf("%s %d %s\n", motion.name, motion.period,
                stream::is_person(motion) ? "person" : "points");
  }
  std::exit(kExitDone);
}

void take_replay(OptionsRead& read, const cli::Value& value) {
  read.options.replay = value.file_name();
}

void take_frames(OptionsRead& read, const cli::Value& value) {
  read.options.frames = value.file_name();
}

void take_loop(OptionsRead& read, const cli::Value& /*value*/) { read.options.loop = true; }

void take_push(OptionsRead& read, const cli::Value& value) {
  if (value.text() == "recorded") {
    read.options.pacing = Pacing::kRecorded;
    return;
  }
  read.options.pacing = Pacing::kRate;
  if (!cli::decimal_number(value.text(), 0.1, 10000, read.options.hz)) {
    value.refuse("a number from " + value.range() + " or recorded");
  }
}

void take_speed(OptionsRead& read, const cli::Value& value) {
  read.options.speed = value.number();
  read.speed_given = true;
}

// A fault's settings into the command line's phase, in the fault table's order; a fault given
// twice keeps its last settings.
void take_fault(OptionsRead& read, const cli::Value& value) {
  if (read.fault_given.empty()) read.fault_given = value.name();
  const std::vector<FaultEntry>& table = fault_table();
  const auto kind =
      static_cast<int>(std::find_if(table.begin(), table.end(),
                                    [&](const FaultEntry& e) { return value.name() == e.name; }) -
                       table.begin());
  const FaultEntry& entry = table[static_cast<std::size_t>(kind)];
  FaultPhase::Entry fault{entry.parse(entry, value.text()), kind,
                          std::string(entry.name + 2) + " " + value.text()};
  std::vector<FaultPhase::Entry>& faults = read.options.faults.command_line().faults;
  const auto place = std::find_if(faults.begin(), faults.end(),
                                  [&](const FaultPhase::Entry& e) { return e.kind >= kind; });
  if (place != faults.end() && place->kind == kind) {
    *place = fault;
  } else {
    faults.insert(place, fault);
  }
}

void take_scenario(OptionsRead& read, const cli::Value& value) {
  read.options.scenario = value.file_name();
}

// --start and --duration: a frame as #N, or seconds, checked against the source later.
void take_window(OptionsRead& read, const cli::Value& value) {
  const bool length = value.name() == "--duration";
  WindowPoint& point = length ? read.options.duration : read.options.start;
  const std::string wrong = read_window_point(value.name(), value.text(), length, point);
  if (!wrong.empty()) cli::bad_argument(wrong);
}

void take_report_lateness(OptionsRead& read, const cli::Value& /*value*/) {
  read.options.report_lateness = true;
}

void take_frame_times(OptionsRead& read, const cli::Value& value) {
  read.options.frame_times = value.whole();
}

void take_seed(OptionsRead& read, const cli::Value& value) {
  read.options.faults.seed = static_cast<std::uint64_t>(value.whole());
  read.options.faults.seed_given = true;
}

std::vector<Option> made_table() {
  std::vector<Option> table{
      {"--port",
       {{"N", "listen on TCP port N (default 1433; 0 lets the system pick)\n"}},
       0,
       65535,
       take_whole<&PlayerOptions::port>,
       kServing},
      {"--bind",
       {{"ADDR", "listen on the IPv4 address ADDR only (default every interface)\n"}},
       0,
       0,
       take_bind,
       kServing},
      {"--max-clients",
       {{"N",
         "serve at most N clients at once; more wait until a place is free\n"
         "(1 to 10000, default 64)\n"}},
       1,
       10000,
       take_whole<&PlayerOptions::max_clients>,
       kServing},
      {"--clients",
       {{"N", "end, with status 0, once N clients have come and gone\n(1 to 1000000000)\n"}},
       1,
       1000000000,
       take_whole<&PlayerOptions::clients>,
       kServing},
      {"--quiet",
       {{"", "no line on standard error for each connect and departure\n"}},
       0,
       0,
       take_quiet,
       kServing},
      {"--motion", {{"NAME", motion_lines()}}, 0, 0, take_motion, kSource},
      {"--replay",
       {{"FILE",
         "send the frames of a recording made by joint_client --record,\n"
         "byte for byte; the connection ends after the last one\n"}},
       0,
       0,
       take_replay,
       kSource},
      {"--frames",
       {{"FILE",
         "send the frames of a text file, one a line: 42 numbers, each\n"
         "sent as its slot, or a slot's text in double quotes, sent as it\n"
         "stands (\"-nan,\"); commas or whitespace between them; a header\n"
         "line and a first column named time_us are skipped; the\n"
         "connection ends after the last frame\n"}},
       0,
       0,
       take_frames,
       kSource},
      {"--loop",
       {{"",
         "with --replay or --frames, start over at the end instead; with\n"
         "--duration, the window again and again, for any source\n"}},
       0,
       0,
       take_loop,
       kSource},
      {"--start",
       {{"T",
         "start every connection at T in the source: a frame as #N ('#300'),\n"
         "or seconds, of a recording from its first frame's recorded time,\n"
         "of a source pushed at --push HZ as seconds x HZ frames\n"}},
       0,
       0,
       take_window,
       kSource},
      {"--duration",
       {{"T",
         "end every connection's stream in order after T of the source, as\n"
         "#N frames or seconds, as for --start; a point past a recording's\n"
         "end is refused with its length\n"}},
       0,
       0,
       take_window,
       kSource},
      {"--push",
       {{"HZ",
         "send frames unasked, HZ a second (0.1 to 10000); request bytes are\n"
         "read and ignored\n"},
        {"recorded", "with --replay, send each frame at its recorded time\n"}},
       0.1,
       10000,
       take_push,
       kPacing},
      {"--speed",
       {{"X", "with --push recorded, play X times as fast (0.01 to 100)\n"}},
       0.01,
       100,
       take_speed,
       kPacing},
  };
  const std::vector<FaultEntry>& faults = fault_table();
  for (const FaultEntry& fault : faults) {
    table.push_back(Option{fault.name, fault.forms, fault.low, fault.high, take_fault, kFaults});
  }
  table.push_back(Option{"--scenario",
                         {{"FILE",
                           "the faults from a scenario file: which hold from which frame of\n"
                           "each connection on, for every client or the K-th\n"
                           "(docs/scenarios.md); no fault option beside it\n"}},
                         0,
                         0,
                         take_scenario,
                         kFaults});
  table.push_back(Option{"--seed",
                         {{"N",
                           "the seed of the random choices of --slice and --latency\n"
                           "(0 to 2147483647; without it, one is drawn and shown)\n"}},
                         0,
                         2147483647,
                         take_seed,
                         kFaults});
  table.push_back(Option{"--report-lateness",
                         {{"",
                           "at the end, one more line on standard output: the frames\n"
                           "pushed, and the most any went out after it fell due (until\n"
                           "the socket took its last byte)\n"}},
                         0,
                         0,
                         take_report_lateness,
                         kInformation});
  table.push_back(Option{"--frame-times",
                         {{"FD",
                           "for each frame whose last byte the socket has taken, write\n"
                           "'CLIENT K MICROSECONDS' to descriptor FD (on Windows an\n"
                           "inherited handle), K counting the client's frames from 1, the\n"
                           "time on the machine's monotonic clock, for a program that\n"
                           "times its clients ({range})\n"}},
                         0,
                         2147483647,
                         take_frame_times,
                         kInformation});
  table.push_back(Option{"--list-motions",
                         {{"",
                           "list the motions of --motion, one a line: its name, its period\n"
                           "in frames, and person (a person's, in metres) or points (the\n"
                           "joints' own places moved)\n"}},
                         0,
                         0,
                         list_motions,
                         kInformation});
  table.push_back(cli::help_option<OptionsRead>(kInformation));
  table.push_back(cli::version_option<OptionsRead>(kInformation));
  return table;
}

}  // namespace

const std::vector<Option>& option_table() {
  static const std::vector<Option> table = made_table();
  return table;
}

std::string usage_text() {
  cli::Help help{kIntroduction, {}, kEnd, kHelpColumn};
  for (const GroupText& group : kGroups) help.groups.push_back({group.heading, group.note});
  return cli::help_text(help, cli::option_help(option_table()));
}

}  // namespace player
