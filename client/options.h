// What joint_client is asked to do: its command line, read from its table of options
// (command_line.h), which the usage text is made from too.
#ifndef CLIENT_OPTIONS_H
#define CLIENT_OPTIONS_H

#include <string>
#include <vector>

#include "command_line.h"
#include "motion.h"
#include "osc_target.h"

namespace client {

// Each way a run can end has its own status, so that scripts can tell them apart.
enum Status {
  kOk = 0,
  kMalformed = 1,
  kBadArgument = 2,
  kNoServer = 3,
  kCutShort = 4,
  kSilent = 5,
  kUnasked = 6,
  kEndedAtStart = 7,
  kOutputLost = 8,
  kNotTheMotion = 9,
  kStopped = 10
};

// What the client writes for each frame: a table, JSON, a line of texts, or only a summary
// line after a check of every slot.
enum class Output { kTable, kJson, kLines, kCheck };

struct Options {
  std::string host = "127.0.0.1";
  int port = 1433;
  long count = 1;
  double rate = 0;  // requests per second; 0 for as fast as frames come
  Output output = Output::kTable;
  bool check = false;  // every slot checked, as --check and --lines want
  int quiet_ms = 200;
  int timeout_ms = 10000;
  int wait_ms = 0;
  bool push = false;
  bool motion_given = false;
  stream::Motion motion = stream::fixed_pose();
  std::string record;  // the file that every whole frame goes to; empty for none
  bool count_given = false;
  bool osc = false;  // every frame goes to osc_target as OSC
  osc::Target osc_target;
  bool osc_prefix_given = false;
};

// Every option, in the order the help lists them.
const std::vector<cli::Option<Options>>& option_table();

// The --help text.
std::string usage();

// Reads argv. An argument it cannot use ends the run with one line naming it and
// kBadArgument; --help and --version print their text and end the run at once (status 0,
// or kOutputLost when it cannot be written).
Options parse_options(int argc, char** argv);

}  // namespace client

#endif
