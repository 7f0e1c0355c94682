// What joint_convert is asked to do: its command line, checked.
#ifndef CONVERT_OPTIONS_H
#define CONVERT_OPTIONS_H

#include <string>
#include <vector>

#include "bvh_recording.h"
#include "joint_map.h"

namespace convert {

// The kinds of file, by the ends of their names.
enum class Kind { kBvh, kRecording, kCsv, kJsonLines };

struct Options {
  std::string input;
  Kind input_kind = Kind::kBvh;
  std::string output;
  Kind output_kind = Kind::kRecording;
  Placement placement;  // for a BVH input
  std::vector<JointOverride> overrides;
};

// The exit statuses, as --help gives them.
constexpr int kExitDone = 0;
constexpr int kExitBadInput = 2;
constexpr int kExitOutputLost = 3;

// Reads argv. --help and --version print their text and end the run with status 0; an
// argument it cannot use ends it with one line naming the option and status 2.
Options parse_options(int argc, char** argv);

// Ends the run with one line, "joint_convert: " and message, and status.
[[noreturn]] void fail(int status, const std::string& message);

// Says one line, "joint_convert: " and message, on standard error, and goes on.
void note(const std::string& message);

}  // namespace convert

#endif
