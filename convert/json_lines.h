// Frames as JSON lines: one object per frame, the shape of joint_client --json with the
// recorded time and the slots' texts beside the numbers.
#ifndef CONVERT_JSON_LINES_H
#define CONVERT_JSON_LINES_H

#include <cstdint>
#include <string>

#include "slot_cache.h"

namespace convert {

class JsonLines {
 public:
  // Adds the line of a frame at its time to lines: {"time_us": T, "head": [x, y, z], ...,
  // "right_foot": [x, y, z], "texts": {"head": ["x", "y", "z"], ...}}, each value the number
  // its slot shows or null where it shows none (infinity, NaN, a number cut before its point,
  // a malformed slot), each text the slot's text as the CSV holds it (slot_text.h).
  void append(std::string& lines, std::uint64_t microseconds, const char* frame);

 private:
  // One slot's value and text as nlohmann's library writes them.
  struct SlotJson {
    std::string value;
    std::string text;
  };
  SlotCache<SlotJson> slots_;
};

}  // namespace convert

#endif
