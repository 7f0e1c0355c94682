// What a client must do for one case, from its stream alone: the frames that come whole, in
// order, which of them are damaged, and whether the stream breaks before the count, and so
// how many lines it must print and whether it must exit non-zero. The battery's cases and the
// drawn scenarios of --explore are both judged from one.
#ifndef GRADE_EXPECTATION_H
#define GRADE_EXPECTATION_H

#include <memory>
#include <string>
#include <vector>

namespace grade {

// A frame sent, and the line that shows its slots' texts as the examples print them, one
// space between them: the line most clients print, held to the frame at once.
struct SentFrame {
  std::string bytes;
  std::string line;
};
SentFrame sent_frame(std::string bytes);

// A frame with a malformed slot: its place among the frames, and the slot.
struct Damage {
  long frame = 0;  // from 0
  std::size_t slot = 0;
};

struct Expectation {
  long count = 0;  // the frames the client asks for
  long whole = 0;  // the frames that come whole, at most count
  // Those frames, in order; may be empty where only the text of what passes is wanted.
  std::vector<std::shared_ptr<const SentFrame>> frames;
  std::vector<Damage> damaged;  // the damaged among them, in order
  bool broken = false;          // the stream breaks after `whole` frames, before the count
  bool timed = false;           // it breaks into silence: the client gives up within its timeout
  bool rate = false;            // the reports give the client's frames per second

  // What passes, in a few words, for --list and the reports.
  [[nodiscard]] std::string passes(bool strict) const;
};

}  // namespace grade

#endif
