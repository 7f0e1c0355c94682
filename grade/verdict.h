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

// A frame sent, and the line that shows its slots' texts as the examples print them, one
// space between them: the line most clients print, held to the frame at once.
struct SentFrame {
  std::string bytes;
  std::string line;
};
SentFrame sent_frame(std::string bytes);

// Judges c from run; frames are those sent, the first count of them.
Verdict judge(const Case& c, const std::vector<const SentFrame*>& frames, const ClientRun& run,
              const Grading& grading);

}  // namespace grade

#endif
