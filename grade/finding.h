// What --explore found, as the reports give it: the search itself, and each distinct failure
// with the smallest scenario that still shows it.
#ifndef GRADE_FINDING_H
#define GRADE_FINDING_H

#include <string>
#include <vector>

namespace grade {

// One distinct failure (one kind of first difference): the scenario it was shrunk to.
struct Finding {
  long run = 0;          // the run it was first seen in
  long same_runs = 0;    // the runs of the search that failed the same way, its own among them
  int failed = 4;        // of the 4 runs of its first scenario: 4 unless it is flaky
  long shrink_runs = 0;  // the runs the shrinking took
  std::string kind;      // of its first difference, as difference_name gives it
  std::string scenario;  // the scenario file it was written as, "# case" line first
  std::string steps;     // its steps on one line: "from 0 none; from 3 limit-bytes 500"
  std::string replay;    // the file of commands that replays it
  long count = 0;        // its count, for the timeline
  // Its phases for the timeline: the frame each starts at, and its faults.
  std::vector<std::pair<long, std::string>> phases;

  [[nodiscard]] bool flaky() const { return failed < 4; }
};

// The search as a whole.
struct ExploreSummary {
  unsigned long seed = 0;
  long runs = 0;                    // run to their end, in the order of their numbers
  long failed = 0;                  // of those, the runs that failed
  double seconds = 0;               // the search's, before the shrinking
  double player_start_seconds = 0;  // of the runs' time, the players' starts
  double run_seconds = 0;           // and the runs' whole time, summed
};

}  // namespace grade

#endif
