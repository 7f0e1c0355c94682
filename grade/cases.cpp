#include "cases.h"

#include <algorithm>

#include "expectation.h"
#include "explore_expectation.h"
#include "frame_text.h"
#include "motion.h"
#include "slot_damage.h"

namespace grade {

std::string Case::passes(bool strict) const {
  if (saved) return expectation_of(*saved).passes(strict);
  Expectation e;
  e.count = count;
  e.whole = ending == Ending::kBroken ? lines : count;
  e.broken = ending == Ending::kBroken;
  e.timed = timed;
  if (ending == Ending::kDamaged) e.damaged.push_back({lines, 0});
  return e.passes(strict);
}

std::vector<Case> battery(unsigned long seed) {
  const std::string s = std::to_string(seed);
  return {
      {"stream.first-frame", 1, Source::kCircle, {}, Ending::kWhole},
      {"stream.requests", 100, Source::kCircle, {}, Ending::kWhole},
      {"stream.long", 10000, Source::kCircle, {}, Ending::kWhole, 0, false, true},
      {"values.edges", 3, Source::kEdges, {}, Ending::kWhole},
      {"delivery.bytes", 10, Source::kCircle, {"--slice", "1"}, Ending::kWhole},
      {"delivery.pieces", 20, Source::kCircle, {"--slice", "40:39", "--seed", s}, Ending::kWhole},
      {"delivery.latency",
       10,
       Source::kCircle,
       {"--latency", "20:10", "--seed", s},
       Ending::kWhole},
      {"delivery.push", 30, Source::kCircle, {"--push", "120"}, Ending::kWhole},
      // 2 whole frames and 164 bytes of the third, then an orderly end.
      {"ending.cut", 5, Source::kCircle, {"--limit-bytes", "836"}, Ending::kBroken, 2},
      {"ending.cut-between", 5, Source::kCircle, {"--limit-bytes", "672"}, Ending::kBroken, 2},
      {"ending.reset", 5, Source::kCircle, {"--reset-after", "2"}, Ending::kBroken, 2},
      {"ending.reset-at-connect", 5, Source::kCircle, {"--reset-after", "0"}, Ending::kBroken, 0},
      {"ending.stall", 5, Source::kCircle, {"--stall-after", "2"}, Ending::kBroken, 2, true},
      {"ending.silent", 5, Source::kCircle, {"--stall-after", "0"}, Ending::kBroken, 0, true},
      {"ending.refused", 5, Source::kRefused, {}, Ending::kBroken, 0},
      // The first slot of frame 2 begins with 'x', which begins no value's text.
      {"damage.slot",
       3,
       Source::kCircle,
       {"--corrupt-every", std::to_string(kDamagedCaseEvery)},
       Ending::kDamaged,
       kDamagedCaseEvery - 1},
  };
}

std::string edges_frames_text() {
  // The fixed pose, but for the slots that hold, between the three frames, every kind of
  // text a server sends: numbers through the slot code, and two texts no float gives it,
  // "-nan," (printf's for a NaN with its sign bit) and "99999.9".
  const auto line = [](std::size_t first, const std::vector<std::string>& edges) {
    std::string text;
    for (std::size_t slot = 0; slot < stream::kSlotCount; ++slot) {
      if (slot > 0) text += ' ';
      if (slot >= first && slot - first < edges.size()) {
        text += edges[slot - first];
      } else {
        const std::size_t joint = slot / stream::kAxisCount;
        text += std::to_string(joint) + "." + std::to_string(101 * (slot % 3 + 1));
      }
    }
    return text + "\n";
  };
  const std::vector<std::string>& edges = edge_texts();
  return line(0, {edges.begin(), edges.begin() + 5}) +
         line(19, {edges.begin() + 5, edges.begin() + 10}) +
         line(38, {edges.begin() + 10, edges.end()});
}

const std::vector<std::string>& edge_texts() {
  static const std::vector<std::string> texts = {
      "nan",     "\"-nan,\"",   "inf",      "-inf", "-0",      "1e-45",        "1.5",
      "-12.345", "\"99999.9\"", "123456.5", "1e7",  "-100000", "3.4028235e38", "-3.4028235e38"};
  return texts;
}

std::string circle_frame(long n) {
  std::string frame(stream::kFrameSize, '\0');
  stream::motion_frame(*stream::motion_named("circle"), static_cast<std::uint64_t>(n),
                       frame.data());
  return frame;
}

bool damage_frame(std::uint64_t every, std::uint64_t n, std::string& frame, std::size_t& slot) {
  const std::string before = frame;
  if (!stream::damage_every(every, n, frame.data())) return false;
  // The slot is the one whose first byte it changed.
  const auto changed = std::mismatch(before.begin(), before.end(), frame.begin()).first;
  slot =
      static_cast<std::size_t>(changed - before.begin()) / stream::kSlotSize % stream::kSlotCount;
  return true;
}

}  // namespace grade
