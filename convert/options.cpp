#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "arguments.h"
#include "command_line.h"

namespace convert {

namespace {

const char kIntroduction[] =
    "usage: joint_convert INPUT -o OUTPUT [OPTION]...\n"
    "Converts a motion capture file (BVH) or a spreadsheet (CSV) into a joint stream\n"
    "recording for joint_player --replay, and a recording into a spreadsheet or JSON lines.\n"
    "The kind of each file comes from the end of its name: .bvh, .csv, .jrec or .jsonl. The\n"
    "output is written whole or not at all: a failed or interrupted run leaves nothing under\n"
    "its name, and a file it would replace stays as it was.\n";

const char kFromBvh[] =
    "From BVH: forward kinematics over the file's HIERARCHY (each joint's OFFSET, and its\n"
    "CHANNELS in its own order, rotations as intrinsic turns in that order), a frame of the\n"
    "recording for each frame line of its MOTION, frame n at n times its Frame Time (a line\n"
    "on standard error says so when they are more or fewer than Frames: gives). The stream's\n"
    "joints are the BVH joints of these names, compared without case and without a namespace\n"
    "such as mixamorig: (the first found):\n";

const char kShoulderNote[] =
    "Where none of a shoulder's names is found, the joint named *Shoulder that the elbow's\n"
    "joint hangs from is taken, and a line on standard error says so.\n"
    "\n";

const char kEnd[] =
    "A recording to CSV: a header row, time_us, head_x, head_y, head_z ... right_foot_z, then\n"
    "a row per frame: its recorded microseconds and each slot's text as it stands (0.101,\n"
    "1000000, 99999.9, nan). A slot the slot rules do not allow, which a recording may hold,\n"
    "is in double quotes: its bytes up to its last that is not zero, a backslash as \\\\, a\n"
    "zero byte as \\0, a newline as \\n, any other byte outside printable ASCII as \\xNN, a\n"
    "double quote doubled.\n"
    "\n"
    "A recording to JSON lines: an object per frame, \"time_us\", then each joint's three\n"
    "values as joint_client --json has them (null where a slot shows no number), then\n"
    "\"texts\": each joint's three texts as the CSV has them (a quote as \\\").\n"
    "\n"
    "From CSV: such a file, each row a frame at its time (times never decrease). A field\n"
    "that is a slot text the slot rules allow becomes that slot as it stands, a quoted one\n"
    "the bytes it shows, any other number the slot of its nearest float, as joint_player\n"
    "makes slots. A recording made into CSV and back is the same bytes.\n"
    "\n"
    "Exit status: 0 converted, 2 a bad argument or an input that cannot be converted (the\n"
    "message says where in it; among them a recording that joint_player would refuse, past\n"
    "2 GiB or with a frame more than 10^15 microseconds after the first), 3 the output could\n"
    "not be written.\n";

// The heading of the BVH options: the alias lines come from the table that the mapping uses.
std::string bvh_heading() {
  std::string text = kFromBvh;
  for (int j = 0; j < stream::kJointCount; ++j) {
    std::string name = stream::kJointNames[j];
    name.resize(17, ' ');
    std::string line = "  " + name + joint_aliases(j);
    if (j == 0)
      line =
          "  " + name + "halfway from the first of " + joint_aliases(j) + " to the end of its bone";
    if (j == 1) {
      line = "  " + name +
             "the middle joint of the spine between the hips' joint and the head, the neck's "
             "left out (the lower of two)";
    }
    // Wrapped below 90 columns, continuation lines under the first.
    while (line.size() > 89) {
      std::size_t cut = line.rfind(' ', 89);
      text += line.substr(0, cut) + "\n";
      line = std::string(19, ' ') + line.substr(cut + 1);
    }
    text += line + "\n";
  }
  return text + kShoulderNote;
}

// The options read so far, and the last given of those that only a BVH input takes.
struct Read {
  Options& options;
  bool input_given = false;
  std::string bvh_option;
};

using Row = cli::Option<Read>;

std::string usage();

bool kind_of(const std::string& path, Kind& kind) {
  static const std::pair<const char*, Kind> kEndings[] = {{".bvh", Kind::kBvh},
                                                          {".jrec", Kind::kRecording},
                                                          {".csv", Kind::kCsv},
                                                          {".jsonl", Kind::kJsonLines}};
  for (const auto& ending : kEndings) {
    const std::string end = ending.first;
    if (path.size() <= end.size()) continue;
    std::string tail = path.substr(path.size() - end.size());
    for (char& c : tail) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (tail == end) {
      kind = ending.second;
      return true;
    }
  }
  return false;
}

// A number from -high to high: an optional minus sign, then digits with at most one point.
bool signed_decimal(const std::string& text, double high, double& value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (!cli::decimal_number(negative ? text.substr(1) : text, 0, high, value)) return false;
  if (negative) value = -value;
  return true;
}

void take_origin(Read& read, const cli::Value& value) {
  const std::string& text = value.text();
  Vec3& origin = read.options.placement.origin;
  std::size_t at = 0;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const std::size_t comma = axis < 2 ? text.find(',', at) : text.size();
    const bool ok = comma != std::string::npos &&
                    signed_decimal(text.substr(at, comma - at), 1000000, origin[axis]);
    if (!ok || (axis == 2 && text.find(',', at) != std::string::npos)) {
      value.refuse("three numbers from -1000000 to 1000000, X,Y,Z in metres");
    }
    at = comma + 1;
  }
  read.bvh_option = value.name();
}

void take_map(Read& read, const cli::Value& value) {
  const std::string& text = value.text();
  const std::size_t equals = text.find('=');
  const std::string joint = text.substr(0, equals);
  int index = -1;
  for (int j = 0; j < stream::kJointCount; ++j) {
    if (joint == stream::kJointNames[j]) index = j;
  }
  if (equals == std::string::npos || index < 0 || equals + 1 == text.size()) {
    value.refuse("JOINT=NAME, JOINT one of head ... right_foot");
  }
  std::vector<JointOverride>& overrides = read.options.overrides;
  for (const JointOverride& o : overrides) {
    if (o.joint == index) cli::bad_argument("--map gives " + joint + " twice");
  }
  overrides.push_back({index, text.substr(equals + 1)});
  read.bvh_option = value.name();
}

void take_output(Read& read, const cli::Value& value) {
  Options& options = read.options;
  if (!options.output.empty()) cli::bad_argument("one output only");
  options.output = value.text();
  if (!kind_of(options.output, options.output_kind) || options.output_kind == Kind::kBvh) {
    cli::bad_argument("the output must be named .jrec, .csv or .jsonl, not " +
                      cli::quoted(options.output));
  }
}

void take_input(Read& read, const cli::Value& value) {
  Options& options = read.options;
  options.input = value.text();
  read.input_given = true;
  if (!kind_of(options.input, options.input_kind) || options.input_kind == Kind::kJsonLines) {
    cli::bad_argument("the input must be named .bvh, .jrec or .csv, not " +
                      cli::quoted(options.input));
  }
}

enum Group { kFiles, kBvh };

const std::vector<Row>& option_table() {
  static const std::vector<Row> table{
      {"--output",
       {{"FILE",
         "write FILE: a recording (.jrec), a spreadsheet (.csv) or JSON lines\n"
         "(.jsonl)\n"}},
       0,
       0,
       take_output,
       kFiles,
       "-o"},
      cli::help_option<Read>(kFiles),
      cli::version_option<Read>(kFiles),
      {"--map",
       {{"JOINT=NAME", "take JOINT (head ... right_foot) from the BVH joint NAME instead\n"}},
       0,
       0,
       take_map,
       kBvh},
      {"--scale",
       {{"X",
         "multiply the file's lengths by X to make metres ({range},\n"
         "default 1; 0.01 for centimetres, 0.0254 for inches)\n"}},
       0.000001,
       1000000,
       [](Read& r, const cli::Value& v) {
         r.options.placement.scale = v.number();
         r.bvh_option = v.name();
       },
       kBvh},
      {"--no-turn",
       {{"",
         "keep the file's axes; by default the character, which in BVH faces\n"
         "+z, is turned half a turn about y (x and z negated) to face the\n"
         "sensor, y up and the person's left at smaller x\n"}},
       0,
       0,
       [](Read& r, const cli::Value& v) {
         r.options.placement.turn = false;
         r.bvh_option = v.name();
       },
       kBvh},
      {"--origin",
       {{"X,Y,Z",
         "add this point, in metres, after scaling and turning (each -1000000\n"
         "to 1000000; default 0,0,2: the file's origin on the floor 2 m in\n"
         "front of the sensor)\n"}},
       0,
       0,
       take_origin,
       kBvh},
  };
  return table;
}

std::string usage() {
  const cli::Help help{kIntroduction, {{}, {bvh_heading(), ""}}, kEnd, 19};
  return cli::help_text(help, cli::option_help(option_table()));
}

}  // namespace

void fail(int status, const std::string& message) {
  note(message);
  std::exit(status);
}

void note(const std::string& message) {
  std::fprintf(stderr, "joint_convert: %s\n", message.c_str());
}

Options parse_options(int argc, char** argv) {
  static const std::vector<cli::Operand<Read>> operands{{"the input", 0, 0, take_input}};
  Options options;
  Read read{options, false, ""};
  const cli::Program program{"joint_convert", JOINT_VERSION, usage, kExitOutputLost};
  cli::read(program, option_table(), operands, argc, argv, read);
  if (!read.input_given) cli::bad_argument("no input: give a .bvh, .jrec or .csv file");
  if (options.output.empty()) cli::bad_argument("no output: give -o FILE");
  if (!read.bvh_option.empty() && options.input_kind != Kind::kBvh) {
    cli::bad_argument(read.bvh_option + " is for a BVH input, not " + cli::quoted(options.input));
  }
  return options;
}

}  // namespace convert
