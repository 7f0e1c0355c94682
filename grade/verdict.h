// A case judged from what its client did: its exit, its time, and every line it printed
// against the frames that were sent.
#ifndef GRADE_VERDICT_H
#define GRADE_VERDICT_H

#include <string>
#include <vector>

#include "expectation.h"
#include "output_lines.h"
#include "process.h"

namespace grade {

// How a case is judged beyond its own table row.
struct Grading {
  bool strict = false;
  std::string timeout_text;  // --client-timeout as given
  double timeout_seconds = 2;
  double limit_seconds = 15;
  double max_latency_ms = -1;  // --max-latency; -1: none
};

// The kinds of first difference, in the order a message names them: a candidate of the
// shrinking counts only if it fails with the same kind.
enum class Difference {
  kNone,
  kRun,         // not started, still running at the limit, or ended by a signal
  kLine,        // a line that is no frame's, or a value that does not stand for its slot
  kBrokenLine,  // a line for a broken or damaged frame
  kCount,       // too many or too few lines
  kExit,        // the exit status
  kTime,        // it gave up too late
  kLatency,     // its latency's 99th percentile passed --max-latency
};

// The kind's name, as the reports give it ("exit").
const char* difference_name(Difference kind);

// How late the client printed its frames: from the send of each frame's last byte to the
// line for it, in milliseconds of the machine's monotonic clock.
struct Latency {
  long lines = 0;  // the lines timed; 0 where none could be (no player, or no line)
  double median_ms = 0;
  double p99_ms = 0;
  double worst_ms = 0;
};

struct Verdict {
  bool passed = false;
  Difference kind = Difference::kNone;  // of the first difference
  std::string message;                  // the first difference; empty when passed
  std::string happened;                 // what the client did, in a few words
  long lines = 0;
  double frames_per_second = -1;  // for the cases that report it
  Latency latency;
};

// A case judged from what its client did: each line it prints as the line comes (so that
// nothing of its output is kept but the line under way and the first difference), then its
// exit and its time once it has ended.
class CaseJudge : public OutputSink {
 public:
  // expected and grading must outlive the judge.
  CaseJudge(const Expectation& expected, const Grading& grading);
  void take(const char* bytes, std::size_t size) override;
  // The verdict once run has ended. departure is the player's line for the client's
  // departure where the case reads it (a pushed stream), or "".
  Verdict verdict(const ClientRun& run, const std::string& departure);
  // Of the lines the verdict held to frames, how many frames they stand for, the last's
  // place among those sent (from 1): the send times that their latency needs.
  [[nodiscard]] long frames_for_lines() const;
  // The latency of those lines, from the player's --frame-times lines for them; checks it
  // against --max-latency, failing v if it passes it.
  void judge_latency(const std::string& frame_times, Verdict& v) const;

 private:
  void judge_line(long number, const std::string& line, bool cut);
  // The frame line number stands for: in order, or with the damaged frames skipped.
  [[nodiscard]] long frame_of(long number, bool skipping) const;
  // What is wrong with line number against its frame, or "".
  [[nodiscard]] std::string difference(long number, const std::string& line, bool cut,
                                       bool skipping) const;

  // What is wrong with the first damaged frame, for the messages.
  [[nodiscard]] std::string damaged_slot() const;

  const Expectation& expected_;
  const Grading& grading_;
  // The lines due when every frame is printed in order, up to a break or the first damaged
  // frame; and when the damaged frames are skipped, where they may be.
  long in_order_lines_;
  bool may_skip_;
  std::vector<long> kept_;  // the frames a client that skips prints, in order
  OutputLines lines_;
  long long took_us_ = 0;           // when the output now being taken came
  std::vector<long long> line_us_;  // when each line held to a frame came
  bool skipping_reading_ = false;   // the reading the verdict took
  long timed_lines_ = 0;            // the lines it held to frames
  // The first difference under each reading, once one is found.
  std::string in_order_;
  std::string skipping_;
};

}  // namespace grade

#endif
