#include "explore_draw.h"

#include <algorithm>
#include <cmath>

#include "cases.h"
#include "frame_layout.h"
#include "motion.h"

namespace grade {

namespace {

// SplitMix64: a small generator whose every state is a good one, the same on every system.
class Dice {
 public:
  Dice(std::uint64_t seed, long run)
      : state_(mixed(mixed(seed) ^ (static_cast<std::uint64_t>(run) * 0x9E3779B97F4A7C15ULL))) {}

  // A number from low to high, each as likely.
  long between(long low, long high) {
    if (high <= low) return low;
    return low + static_cast<long>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // True percent times in a hundred.
  bool chance(int percent) { return between(1, 100) <= percent; }
  // A number from low to high (low at least 1), each tenfold as likely as the next: a bandwidth.
  long spread(long low, long high) {
    const double span = std::log(static_cast<double>(high) / static_cast<double>(low));
    const double at = static_cast<double>(next() % 1000000) / 1e6;
    return std::clamp(static_cast<long>(static_cast<double>(low) * std::exp(span * at)), low, high);
  }

 private:
  static std::uint64_t mixed(std::uint64_t x) {
    x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31U);
  }
  std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    return mixed(state_);
  }

  std::uint64_t state_;
};

// The longest a run is drawn to take, beside the rule of half of --limit: short runs make a
// search of many.
constexpr double kRunSeconds = 2.5;

// How many draws a run takes at most before it settles for the plainest scenario.
constexpr int kDraws = 200;

// A frame's text of drawn edge texts, a line of the file of frames.
std::string drawn_frame(Dice& dice) {
  const std::vector<std::string>& texts = edge_texts();
  std::string line;
  for (std::size_t slot = 0; slot < stream::kSlotCount; ++slot) {
    if (slot > 0) line += ' ';
    line += texts[static_cast<std::size_t>(dice.between(0, static_cast<long>(texts.size()) - 1))];
  }
  return line + "\n";
}

void draw_source(Dice& dice, ExploreScenario& s) {
  const int pick = static_cast<int>(dice.between(1, 100));
  if (pick <= 45) return;  // the circle
  if (pick <= 75) {
    const std::vector<stream::Motion>& motions = stream::motions();
    s.source = SourceKind::kMotion;
    s.motion =
        motions[static_cast<std::size_t>(dice.between(0, static_cast<long>(motions.size()) - 1))]
            .name;
    return;
  }
  s.source = SourceKind::kFrames;
  for (long n = dice.between(1, 4); n > 0; --n) s.frames += drawn_frame(dice);
}

// The faults of a phase that act on pieces, time and slots; none ends the stream.
void draw_faults(Dice& dice, const ExploreScenario& s, const ScenarioRules& rules,
                 ScenarioPhase& phase) {
  if (dice.chance(35)) {
    const int size = static_cast<int>(dice.between(1, 10));
    const long n = size <= 3   ? dice.between(1, 8)
                   : size <= 7 ? dice.between(9, 80)
                               : dice.between(81, 336);
    phase.faults.push_back(
        {FaultKind::kSlice, n, n > 1 && dice.chance(50) ? dice.between(1, n - 1) : 0});
  }
  // Below half the client's timeout, hold and jitter together.
  const long most_ms = static_cast<long>(std::ceil(rules.timeout_seconds * 500)) - 1;
  if (most_ms >= 1 && dice.chance(30)) {
    const int size = static_cast<int>(dice.between(1, 20));
    long ms = size <= 10   ? dice.between(1, 10)
              : size <= 17 ? dice.between(11, 60)
                           : dice.between(61, 400);
    ms = std::min(ms, most_ms);
    long jitter = dice.chance(50) ? dice.between(0, ms) : 0;
    jitter = std::min(jitter, most_ms - ms);
    phase.faults.push_back({FaultKind::kLatency, ms, jitter});
  }
  if (dice.chance(20)) {
    phase.faults.push_back(
        {FaultKind::kCorrupt, dice.chance(40) ? dice.between(1, 3) : dice.between(4, 20), 0});
  }
  if (dice.chance(25)) {
    // Faster than the frames pushed, and a frame's bytes within half the client's timeout.
    const long slowest =
        std::max(s.push_hz * static_cast<long>(stream::kFrameSize) * 5 / 4,
                 static_cast<long>(std::ceil(static_cast<double>(stream::kFrameSize) * 2 /
                                             rules.timeout_seconds)) +
                     1);
    // A slow network a third of the time, whose bytes come apart.
    const long fastest = dice.chance(35) ? 4 * slowest : std::max(slowest, 200000L);
    phase.faults.push_back({FaultKind::kBandwidth, dice.spread(slowest, fastest), 0});
  }
}

// The end of the stream in the last phase, from frame from on: a cut at a drawn byte (at a
// frame's end, a slot's, or inside a slot), a reset or a stall.
void draw_ending(Dice& dice, const ExploreScenario& s, FaultKind kind, ScenarioPhase& phase) {
  const long frames = s.count - phase.from;  // the phase's frames the client asks for
  if (kind == FaultKind::kLimit) {
    const long frame = dice.between(0, frames);
    const int place = static_cast<int>(dice.between(1, 10));
    long offset = 0;
    if (place > 3) {
      const long slot = dice.between(place <= 5 ? 1 : 0, static_cast<long>(stream::kSlotCount) - 1);
      offset = slot * static_cast<long>(stream::kSlotSize) +
               (place <= 5 ? 0 : dice.between(1, static_cast<long>(stream::kSlotSize) - 1));
    }
    long bytes = frame * static_cast<long>(stream::kFrameSize) + offset;
    if (bytes == 0) bytes = dice.between(1, static_cast<long>(stream::kFrameSize) - 1);
    phase.faults.push_back({kind, bytes, 0});
    return;
  }
  long after = dice.between(0, frames);
  // A reset after the first frame alone is one no rule can judge.
  if (kind == FaultKind::kReset && phase.from + after == 1) after = phase.from == 0 ? 2 : 1;
  phase.faults.push_back({kind, after, 0});
}

ExploreScenario draw_once(Dice& dice, const ScenarioRules& rules) {
  ExploreScenario s;
  const int size = static_cast<int>(dice.between(1, 100));
  s.count = size <= 15   ? dice.between(1, 4)
            : size <= 60 ? dice.between(5, 24)
                         : dice.between(25, 60);
  if (dice.chance(25)) s.push_hz = dice.between(std::max(5L, std::min(120L, s.count / 2)), 120);
  draw_source(dice, s);
  s.seed = dice.between(0, 999);

  // One to four phases, at distinct frames inside the count.
  const int more = static_cast<int>(dice.between(1, 100));
  const long later = std::min(s.count - 1, more <= 30   ? 0L
                                           : more <= 65 ? 1L
                                           : more <= 85 ? 2L
                                                        : 3L);
  std::vector<long> froms = {0};
  while (static_cast<long>(froms.size()) <= later) {
    const long from = dice.between(1, s.count - 1);
    if (std::find(froms.begin(), froms.end(), from) == froms.end()) froms.push_back(from);
  }
  std::sort(froms.begin(), froms.end());
  for (const long from : froms) {
    ScenarioPhase phase;
    phase.from = from;
    draw_faults(dice, s, rules, phase);
    s.phases.push_back(phase);
  }

  // The end of the stream, in the last phase alone: a run is one connection.
  ScenarioPhase& last = s.phases.back();
  if (dice.chance(45)) {
    std::vector<FaultKind> kinds;
    const int pick = static_cast<int>(dice.between(1, 100));
    kinds.push_back(pick <= 40   ? FaultKind::kLimit
                    : pick <= 75 ? FaultKind::kReset
                                 : FaultKind::kStall);
    if (dice.chance(10)) {
      const FaultKind ends[] = {FaultKind::kLimit, FaultKind::kReset, FaultKind::kStall};
      const FaultKind other = ends[dice.between(0, 2)];
      if (other != kinds.front()) kinds.push_back(other);
    }
    for (const FaultKind kind : kinds) {
      // A pushed stream is cut or stalled, never reset (broken_rule says why).
      if (kind != FaultKind::kReset || s.push_hz == 0) draw_ending(dice, s, kind, last);
    }
    std::sort(last.faults.begin(), last.faults.end(),
              [](const ScenarioFault& a, const ScenarioFault& b) { return a.kind < b.kind; });
  }
  return s;
}

}  // namespace

ExploreScenario draw_scenario(std::uint64_t seed, long run, const ScenarioRules& rules) {
  Dice dice(seed, run);
  ExploreScenario s;
  const double most = std::min(rules.limit_seconds / 2, kRunSeconds + rules.timeout_seconds);
  for (int draw = 0; draw < kDraws; ++draw) {
    s = draw_once(dice, rules);
    if (broken_rule(s, rules).empty() && expected_seconds(s, rules.timeout_seconds) <= most) break;
    s = ExploreScenario{};
    s.phases.push_back(ScenarioPhase{});
  }
  s.name = "seed" + std::to_string(seed) + "-run" + std::to_string(run);
  return s;
}

}  // namespace grade
