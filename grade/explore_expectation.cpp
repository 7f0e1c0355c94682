#include "explore_expectation.h"

#include <algorithm>

#include "cases.h"
#include "frame_layout.h"
#include "frame_text.h"
#include "motion.h"

namespace grade {

namespace {

// Frame n of the scenario's source, as the player sends it before any fault.
class SourceFrames {
 public:
  explicit SourceFrames(const ExploreScenario& s) : s_(s) {
    if (s.source == SourceKind::kMotion) motion_ = stream::motion_named(s.motion);
    if (s.source == SourceKind::kFrames) {
      std::string error;
      // Drawn or read back through the same reader, so this holds.
      (void)stream::parse_frames_text(s.frames, stream::PlainField::kThroughSlotCode, text_, error);
    }
  }
  [[nodiscard]] std::string frame(long n) const {
    if (s_.source == SourceKind::kCircle) return circle_frame(n % kCirclePeriod);
    if (s_.source == SourceKind::kFrames) {
      const std::size_t count = std::max<std::size_t>(text_.count(), 1);
      return text_.frames.substr(static_cast<std::size_t>(n) % count * stream::kFrameSize,
                                 stream::kFrameSize);
    }
    std::string bytes(stream::kFrameSize, '\0');
    stream::motion_frame(*motion_, static_cast<std::uint64_t>(n) % stream::motion_period(*motion_),
                         bytes.data());
    return bytes;
  }

 private:
  const ExploreScenario& s_;
  const stream::Motion* motion_ = nullptr;
  stream::TextFrames text_;
};

// Where the last phase ends the stream: the whole frames before it, and whether it falls
// silent rather than ending. Of a cut, a reset and a stall the first byte wins; at one byte a
// stall comes first (none fires once it has stalled), then the cut (it goes at once, where a
// reset waits for the client to have every byte).
struct StreamEnd {
  long whole = -1;  // -1: it never ends
  bool silent = false;
};

StreamEnd stream_end(const ScenarioPhase& last) {
  constexpr auto kFrame = static_cast<long long>(stream::kFrameSize);
  long long best = -1;
  int best_rank = 0;  // at one byte: 3 a stall, 2 a cut, 1 a reset
  StreamEnd end;
  for (const ScenarioFault& f : last.faults) {
    long long byte = 0;
    int rank = 0;
    if (f.kind == FaultKind::kLimit) {
      byte = last.from * kFrame + f.value;
      rank = 2;
    } else if (f.kind == FaultKind::kReset || f.kind == FaultKind::kStall) {
      byte = (last.from + f.value) * kFrame;
      rank = f.kind == FaultKind::kStall ? 3 : 1;
    } else {
      continue;
    }
    if (best < 0 || byte < best || (byte == best && rank > best_rank)) {
      best = byte;
      best_rank = rank;
    }
  }
  if (best < 0) return end;
  end.whole = static_cast<long>(best / kFrame);
  end.silent = best_rank == 3;
  return end;
}

}  // namespace

Expectation expectation_of(const ExploreScenario& s) {
  Expectation e;
  e.count = s.count;
  const StreamEnd end = stream_end(s.phases.back());
  e.whole = end.whole >= 0 ? std::min(end.whole, s.count) : s.count;
  e.broken = e.whole < s.count;
  e.timed = e.broken && end.silent;
  const SourceFrames source(s);
  e.frames.reserve(static_cast<std::size_t>(e.whole));
  std::size_t phase = 0;
  for (long n = 0; n < e.whole; ++n) {
    while (phase + 1 < s.phases.size() && n >= s.phases[phase + 1].from) ++phase;
    std::string bytes = source.frame(n);
    for (const ScenarioFault& f : s.phases[phase].faults) {
      std::size_t slot = 0;
      if (f.kind == FaultKind::kCorrupt &&
          damage_frame(static_cast<std::uint64_t>(f.value),
                       static_cast<std::uint64_t>(n - s.phases[phase].from), bytes, slot)) {
        e.damaged.push_back({n, slot});
      }
    }
    e.frames.push_back(std::make_shared<const SentFrame>(sent_frame(std::move(bytes))));
  }
  return e;
}

}  // namespace grade
