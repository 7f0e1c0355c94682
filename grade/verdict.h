// A case judged from what its client did: its exit, its time, and every line it printed
// against the frames that were sent.
#ifndef GRADE_VERDICT_H
#define GRADE_VERDICT_H

#include <string>
#include <vector>

#include "cases.h"
#include "process.h"

namespace grade {

// How a case is judged beyond its own table row.
struct Grading {
  bool strict = false;
  std::string timeout_text;  // --client-timeout as given
  double timeout_seconds = 2;
  double limit_seconds = 15;
};

struct Verdict {
  bool passed = false;
  std::string message;   // the first difference; empty when passed
  std::string happened;  // what the client did, in a few words
  long lines = 0;
  double frames_per_second = -1;  // for the cases that report it
};

// Judges c from run; frames are the bytes of the frames sent, the first count of them.
Verdict judge(const Case& c, const std::vector<std::string>& frames, const ClientRun& run,
              const Grading& grading);

}  // namespace grade

#endif
