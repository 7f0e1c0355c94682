// What joint_grade is asked to do: its command line, checked.
#ifndef GRADE_OPTIONS_H
#define GRADE_OPTIONS_H

#include <string>
#include <vector>

namespace grade {

struct GradeOptions {
  bool list = false;
  std::vector<std::string> cases;     // --case GLOBs; none: every case
  std::vector<std::string> excluded;  // --exclude GLOBs
  bool strict = false;
  std::string timeout_text = "2";  // --client-timeout, as given, for {timeout}
  double timeout_seconds = 2;
  double limit_seconds = 15;
  int jobs = 0;  // 0: one a processor
  std::string json;
  std::string junit;
  std::string html;
  unsigned long seed = 0;
  bool quiet = false;
  std::string player;       // "": the one beside joint_grade
  bool explore = false;     // --explore: the search, not the battery
  long runs = 0;            // --runs; 0: not given
  double time_seconds = 0;  // --time; 0: not given
  std::string explore_out = "joint_grade-explore";
  std::vector<std::string> case_files;  // --case-file, saved failures run as cases
  double max_latency_ms = -1;           // --max-latency; -1: none
  std::vector<std::string> command;     // after "--"
};

// The exit statuses, as --help gives them.
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArgument = 2;
constexpr int kExitInterrupted = 10;  // as joint_client's, at the same signals

// Reads argv. --help and --version print their text and end the run with status 0; an
// argument it cannot use ends it with one line naming it and status 2.
GradeOptions parse_options(int argc, char** argv);

// Ends the run with one line, "joint_grade: " and message, and status.
[[noreturn]] void fail(int status, const std::string& message);

}  // namespace grade

#endif
