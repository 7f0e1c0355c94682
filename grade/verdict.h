// A case judged from what its client did: its exit, its time, and every line it printed
// against the frames that were sent.
#ifndef GRADE_VERDICT_H
#define GRADE_VERDICT_H

#include <string>
#include <vector>

#include "cases.h"
#include "output_lines.h"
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

// A case judged from what its client did: each line it prints as the line comes (so that
// nothing of its output is kept but the line under way and the first difference), then its
// exit and its time once it has ended.
class CaseJudge : public OutputSink {
 public:
  // frames are those sent, the first count of them; all three must outlive the judge.
  CaseJudge(const Case& c, const std::vector<const SentFrame*>& frames, const Grading& grading);
  void take(const char* bytes, std::size_t size) override;
  // The verdict once run has ended. departure is the player's line for the client's
  // departure where the case reads it (a pushed stream), or "".
  Verdict verdict(const ClientRun& run, const std::string& departure);

 private:
  void judge_line(long number, const std::string& line, bool cut);
  // The frame line number stands for: in order, or with the damaged frame skipped.
  [[nodiscard]] long frame_of(long number, bool skipping) const;
  // What is wrong with line number against its frame, or "".
  [[nodiscard]] std::string difference(long number, const std::string& line, bool cut,
                                       bool skipping) const;

  const Case& case_;
  const std::vector<const SentFrame*>& frames_;
  const Grading& grading_;
  long in_order_lines_;  // the lines due when every frame is printed in order (or up to a break)
  long skipping_lines_;  // the lines due when the damaged frame is skipped; 0 where none may be
  OutputLines lines_;
  // The first difference under each reading, once one is found.
  std::string in_order_;
  std::string skipping_;
};

}  // namespace grade

#endif
