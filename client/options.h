// What joint_client is asked to do: its command line, read from one table of options that
// the usage text is made from too, so that no option can be listed and not read, or read
// with another range than the one its help gives.
#ifndef CLIENT_OPTIONS_H
#define CLIENT_OPTIONS_H

#include <string>
#include <vector>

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

// What the command line asks for: a run, or only a text.
enum class Action { kRun, kHelp, kVersion };

struct Options {
  Action action = Action::kRun;
  const char* host = "127.0.0.1";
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
  stream::Motion motion = stream::Motion::kFixed;
  std::string record;  // the file that every whole frame goes to; empty for none
  bool count_given = false;
  bool osc = false;  // every frame goes to osc_target as OSC
  osc::Target osc_target;
  bool osc_prefix_given = false;
};

// One option: its name, the name of its value in the help (nullptr when it takes none), the
// range of a number, its help text, and what it sets. In the help text, {range} stands for
// the range, "LOW to HIGH", as the refusal of a value outside it says it too.
struct OptionRow {
  const char* name;
  const char* value;
  double low;
  double high;
  const char* help;  // its lines, "\n" between them
  void (*set)(Options& options, const OptionRow& row, const char* value);
};

// Every option, in the order the help lists them.
const std::vector<OptionRow>& option_table();

// The --help text.
std::string usage();

// Reads argv. An argument it cannot use ends the run with one line naming it and
// kBadArgument; --help and --version end the reading at once, with their action.
Options parse_options(int argc, char** argv);

}  // namespace client

#endif
