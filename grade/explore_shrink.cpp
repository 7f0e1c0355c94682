#include "explore_shrink.h"

#include <algorithm>

#include "frame_layout.h"

namespace grade {

namespace {

constexpr long kFrame = static_cast<long>(stream::kFrameSize);
constexpr long kSlot = static_cast<long>(stream::kSlotSize);
constexpr long kFastest = 1000000000;  // the largest bandwidth

// The values one step simpler than f's, each toward its simplest: fewer pieces, no hold, an
// end earlier and at a frame's end, a wider bandwidth.
std::vector<ScenarioFault> simpler_values(const ScenarioFault& f) {
  std::vector<ScenarioFault> out;
  const auto value = [&](long v) {
    if (v != f.value) out.push_back({f.kind, v, f.vary});
  };
  const auto vary = [&](long v) {
    if (v != f.vary) out.push_back({f.kind, f.value, v});
  };
  switch (f.kind) {
    case FaultKind::kSlice:
      vary(0);
      vary(f.vary / 2);
      value(f.value + (kFrame - f.value + 1) / 2);
      break;
    case FaultKind::kLatency:
      vary(0);
      vary(f.vary / 2);
      value(f.vary);
      value(std::max(f.vary, f.value / 2));
      value(std::max(f.vary, f.value - f.value / 4));
      break;
    case FaultKind::kLimit: {
      const long rest = f.value % kFrame;
      if (rest != 0 && f.value - rest >= 1) value(f.value - rest);
      if (rest % kSlot != 0 && f.value - rest % kSlot >= 1) value(f.value - rest % kSlot);
      if (f.value > kFrame) value(f.value - kFrame);
      if (f.value > kFrame && rest != 0) value(rest);
      break;
    }
    case FaultKind::kReset:
    case FaultKind::kStall:
      value(0);
      value(f.value / 2);
      value(f.value - f.value / 4);
      if (f.value > 0) value(f.value - 1);
      break;
    case FaultKind::kBandwidth:
      if (f.value <= kFastest / 4) value(f.value * 4);
      break;
    case FaultKind::kCorrupt:
      break;  // fewer frames shrink it
  }
  // Each value once, in the order offered.
  std::vector<ScenarioFault> unique;
  for (const ScenarioFault& candidate : out) {
    const bool seen = std::any_of(unique.begin(), unique.end(), [&](const ScenarioFault& u) {
      return u.value == candidate.value && u.vary == candidate.vary;
    });
    if (!seen) unique.push_back(candidate);
  }
  return unique;
}

// s asking for count frames, the phases that would start past them gone.
ExploreScenario with_count(const ExploreScenario& s, long count) {
  ExploreScenario c = s;
  c.count = count;
  while (c.phases.size() > 1 && c.phases.back().from >= count) c.phases.pop_back();
  return c;
}

// The lines of a file of frames.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<ExploreScenario> simpler_scenarios(const ExploreScenario& s,
                                               const ScenarioRules& rules) {
  std::vector<ExploreScenario> out;
  const auto offer = [&](ExploreScenario c) {
    if (broken_rule(c, rules).empty()) out.push_back(std::move(c));
  };
  // A phase fewer: a later one gone (the one before it goes on), or the first (the second
  // then from 0).
  for (std::size_t j = s.phases.size(); j-- > 1;) {
    ExploreScenario c = s;
    c.phases.erase(c.phases.begin() + static_cast<std::ptrdiff_t>(j));
    offer(c);
  }
  if (s.phases.size() > 1) {
    ExploreScenario c = s;
    c.phases.erase(c.phases.begin());
    c.phases.front().from = 0;
    offer(c);
  }
  // A fault fewer.
  for (std::size_t j = 0; j < s.phases.size(); ++j) {
    for (std::size_t k = 0; k < s.phases[j].faults.size(); ++k) {
      ExploreScenario c = s;
      auto& faults = c.phases[j].faults;
      faults.erase(faults.begin() + static_cast<std::ptrdiff_t>(k));
      offer(c);
    }
  }
  // The source toward the circle, a file of frames toward one frame.
  if (s.source != SourceKind::kCircle) {
    ExploreScenario c = s;
    c.source = SourceKind::kCircle;
    c.motion.clear();
    c.frames.clear();
    c.frames_file.clear();
    offer(c);
  }
  if (s.source == SourceKind::kFrames) {
    const std::vector<std::string> lines = lines_of(s.frames);
    for (std::size_t drop = 0; lines.size() > 1 && drop < lines.size(); ++drop) {
      ExploreScenario c = s;
      c.frames.clear();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != drop) c.frames += lines[i] + "\n";
      }
      offer(c);
    }
  }
  if (s.push_hz > 0) {
    ExploreScenario c = s;
    c.push_hz = 0;
    offer(c);
  }
  // Fewer frames.
  std::vector<long> counts;
  for (const long count :
       {1L, s.count / 2, s.count - s.count / 4, s.count - s.count / 8, s.count - 1}) {
    if (count < 1 || count >= s.count ||
        std::find(counts.begin(), counts.end(), count) != counts.end()) {
      continue;
    }
    counts.push_back(count);
    offer(with_count(s, count));
  }
  // Each value toward its simplest.
  for (std::size_t j = 0; j < s.phases.size(); ++j) {
    for (std::size_t k = 0; k < s.phases[j].faults.size(); ++k) {
      for (const ScenarioFault& simpler : simpler_values(s.phases[j].faults[k])) {
        ExploreScenario c = s;
        c.phases[j].faults[k] = simpler;
        offer(c);
      }
    }
  }
  // A phase toward the start.
  for (std::size_t j = 1; j < s.phases.size(); ++j) {
    const long before = s.phases[j - 1].from;
    const long from = s.phases[j].from;
    std::vector<long> tried;
    for (const long earlier : {before + 1, (before + from) / 2, from - 1}) {
      if (earlier <= before || earlier >= from ||
          std::find(tried.begin(), tried.end(), earlier) != tried.end()) {
        continue;
      }
      tried.push_back(earlier);
      ExploreScenario c = s;
      c.phases[j].from = earlier;
      offer(c);
    }
  }
  if (s.random() && s.seed != 0) {
    ExploreScenario c = s;
    c.seed = 0;
    offer(c);
  }
  return out;
}

}  // namespace grade
