#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "arguments.h"

namespace convert {

namespace {

const char kUsageStart[] =
    "usage: joint_convert INPUT -o OUTPUT [OPTION]...\n"
    "Converts a motion capture file (BVH) or a spreadsheet (CSV) into a joint stream\n"
    "recording for joint_player --replay, and a recording into a spreadsheet or JSON lines.\n"
    "The kind of each file comes from the end of its name: .bvh, .csv, .jrec or .jsonl. The\n"
    "output is written whole or not at all: a failed or interrupted run leaves nothing under\n"
    "its name, and a file it would replace stays as it was.\n"
    "\n"
    "  -o FILE, --output FILE\n"
    "                   write FILE: a recording (.jrec), a spreadsheet (.csv) or JSON lines\n"
    "                   (.jsonl)\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "From BVH: forward kinematics over the file's HIERARCHY (each joint's OFFSET, and its\n"
    "CHANNELS in its own order, rotations as intrinsic turns in that order), a frame of the\n"
    "recording for each frame line of its MOTION, frame n at n times its Frame Time (a line\n"
    "on standard error says so when they are more or fewer than Frames: gives). The stream's\n"
    "joints are the BVH joints of these names, compared without case and without a namespace\n"
    "such as mixamorig: (the first found):\n";

const char kUsageEnd[] =
    "Where none of a shoulder's names is found, the joint named *Shoulder that the elbow's\n"
    "joint hangs from is taken, and a line on standard error says so.\n"
    "\n"
    "  --map JOINT=NAME\n"
    "                   take JOINT (head ... right_foot) from the BVH joint NAME instead\n"
    "  --scale X        multiply the file's lengths by X to make metres (0.000001 to 1000000,\n"
    "                   default 1; 0.01 for centimetres, 0.0254 for inches)\n"
    "  --no-turn        keep the file's axes; by default the character, which in BVH faces\n"
    "                   +z, is turned half a turn about y (x and z negated) to face the\n"
    "                   sensor, y up and the person's left at smaller x\n"
    "  --origin X,Y,Z   add this point, in metres, after scaling and turning (each -1000000\n"
    "                   to 1000000; default 0,0,2: the file's origin on the floor 2 m in\n"
    "                   front of the sensor)\n"
    "\n"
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

// The whole help: the alias lines come from the table that the mapping uses.
std::string usage() {
  std::string text = kUsageStart;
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
  return text + kUsageEnd;
}

using cli::quoted;

[[noreturn]] void bad_argument(const std::string& message) {
  fail(kExitBadInput, message + " (see --help)");
}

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

void parse_origin(const std::string& text, Vec3& origin) {
  std::size_t at = 0;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const std::size_t comma = axis < 2 ? text.find(',', at) : text.size();
    const bool ok = comma != std::string::npos &&
                    signed_decimal(text.substr(at, comma - at), 1000000, origin[axis]);
    if (!ok || (axis == 2 && text.find(',', at) != std::string::npos)) {
      bad_argument(
          "--origin must be three numbers from -1000000 to 1000000, X,Y,Z in metres, "
          "not " +
          quoted(text));
    }
    at = comma + 1;
  }
}

void parse_map(const std::string& text, std::vector<JointOverride>& overrides) {
  const std::size_t equals = text.find('=');
  const std::string joint = text.substr(0, equals);
  int index = -1;
  for (int j = 0; j < stream::kJointCount; ++j) {
    if (joint == stream::kJointNames[j]) index = j;
  }
  if (equals == std::string::npos || index < 0 || equals + 1 == text.size()) {
    bad_argument("--map must be JOINT=NAME, JOINT one of head ... right_foot, not " + quoted(text));
  }
  for (const JointOverride& o : overrides) {
    if (o.joint == index) bad_argument("--map gives " + joint + " twice");
  }
  overrides.push_back({index, text.substr(equals + 1)});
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
  Options options;
  bool input_given = false;
  bool for_bvh = false;  // an option that only a BVH input takes
  std::string bvh_option;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takes_value =
        arg == "-o" || arg == "--output" || arg == "--map" || arg == "--scale" || arg == "--origin";
    if (takes_value && i + 1 >= argc) bad_argument(arg + " needs a value");
    if (arg == "--help") {
      std::fputs(usage().c_str(), stdout);
      std::exit(std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? kExitDone : kExitOutputLost);
    } else if (arg == "--version") {
      std::printf("joint_convert %s\n", JOINT_VERSION);
      std::exit(std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? kExitDone : kExitOutputLost);
    } else if (arg == "-o" || arg == "--output") {
      if (!options.output.empty()) bad_argument("one output only");
      options.output = argv[++i];
      if (!kind_of(options.output, options.output_kind) || options.output_kind == Kind::kBvh) {
        bad_argument("the output must be named .jrec, .csv or .jsonl, not " +
                     quoted(options.output));
      }
    } else if (arg == "--map") {
      parse_map(argv[++i], options.overrides);
      for_bvh = true;
      bvh_option = arg;
    } else if (arg == "--scale") {
      const std::string value = argv[++i];
      if (!cli::decimal_number(value, 0.000001, 1000000, options.placement.scale)) {
        bad_argument("--scale must be a number from 0.000001 to 1000000, not " + quoted(value));
      }
      for_bvh = true;
      bvh_option = arg;
    } else if (arg == "--origin") {
      parse_origin(argv[++i], options.placement.origin);
      for_bvh = true;
      bvh_option = arg;
    } else if (arg == "--no-turn") {
      options.placement.turn = false;
      for_bvh = true;
      bvh_option = arg;
    } else if (arg.size() > 1 && arg[0] == '-') {
      bad_argument("unknown option " + quoted(arg));
    } else {
      if (input_given) bad_argument("one input only, not " + quoted(arg) + " as well");
      options.input = arg;
      input_given = true;
      if (!kind_of(arg, options.input_kind) || options.input_kind == Kind::kJsonLines) {
        bad_argument("the input must be named .bvh, .jrec or .csv, not " + quoted(arg));
      }
    }
  }
  if (!input_given) bad_argument("no input: give a .bvh, .jrec or .csv file");
  if (options.output.empty()) bad_argument("no output: give -o FILE");
  if (for_bvh && options.input_kind != Kind::kBvh) {
    bad_argument(bvh_option + " is for a BVH input, not " + quoted(options.input));
  }
  return options;
}

}  // namespace convert
