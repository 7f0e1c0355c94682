#include "expectation.h"

#include "arguments.h"
#include "joint_frame.h"

namespace grade {

namespace {

std::string lines_text(long count) {
  return cli::counted(static_cast<std::uint64_t>(count), "line");
}

}  // namespace

SentFrame sent_frame(std::string bytes) {
  SentFrame sent{std::move(bytes), ""};
  for (std::size_t slot = 0; slot < stream::kSlotCount; ++slot) {
    if (slot > 0) sent.line += ' ';
    sent.line += stream::slot_text(sent.bytes.data() + slot * stream::kSlotSize);
  }
  return sent;
}

std::string Expectation::passes(bool strict) const {
  const std::string nonzero = ", then a non-zero exit status";
  const std::string in_time = timed ? " within the timeout + 3 s" : "";
  if (damaged.empty()) {
    if (!broken) return lines_text(count) + ", one a frame, then exit status 0";
    return (whole == 0 ? std::string("no line") : "exactly " + lines_text(whole)) + nonzero +
           in_time;
  }
  const long first = damaged.front().frame;
  std::string rejected =
      lines_text(first) + nonzero + " (frame " + std::to_string(first + 1) + " rejected)";
  if (strict) return rejected;
  const long kept = whole - static_cast<long>(damaged.size());
  return rejected + ", or " + lines_text(kept) +
         (broken ? nonzero + in_time : std::string(" and exit status 0")) + " (it skipped)";
}

}  // namespace grade
