#include "joint_frame.h"

#include <cstring>

const char* const kJointNames[kJointCount] = {
    "head",        "torso",      "left_shoulder", "right_shoulder", "left_elbow",
    "right_elbow", "left_hand",  "right_hand",    "left_hip",       "right_hip",
    "left_knee",   "right_knee", "left_foot",     "right_foot"};
const char kAxisNames[kAxisCount] = {'x', 'y', 'z'};

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

SlotCheck bad(std::size_t at, const char* reason) { return {static_cast<int>(at), reason}; }

// Matches word ("inf," or "nan,") from text[at]; the index where it stops matching, or -1.
int mismatch(const char* text, std::size_t length, std::size_t at, const char* word) {
  for (std::size_t i = 0; word[i] != '\0'; ++i, ++at) {
    if (at >= length || text[at] != word[i]) return static_cast<int>(at);
  }
  return at == length ? -1 : static_cast<int>(at);
}

// The text of a slot against the "%.3f," forms; a 7-character text may stop anywhere in a
// number, as the sender cut a longer one there.
SlotCheck check_text(const char* text, std::size_t length) {
  if (length == 0) return bad(0, "the slot is empty");
  const bool cut_allowed = length == kSlotSize - 1;
  std::size_t i = 0;
  if (text[i] == '-') ++i;
  if (i < length && (text[i] == 'i' || (text[i] == 'n' && i == 0))) {
    const int at = mismatch(text, length, i, text[i] == 'i' ? "inf," : "nan,");
    return at < 0 ? SlotCheck{} : bad(static_cast<std::size_t>(at), R"(not "inf," or "nan,")");
  }
  // The integer digits: one '0', or digits that do not start with '0'.
  const std::size_t first_digit = i;
  while (i < length && is_digit(text[i])) ++i;
  if (i - first_digit > 1 && text[first_digit] == '0')
    return bad(first_digit + 1, "a leading zero");
  if (i == length) return cut_allowed && i > first_digit ? SlotCheck{} : bad(i, "no point");
  if (i == first_digit) return bad(i, "no digit before the point");
  if (text[i] != '.') return bad(i, "no point after the digits");
  ++i;
  for (int decimals = 0; decimals < 3; ++decimals, ++i) {
    if (i == length) return cut_allowed ? SlotCheck{} : bad(i, "fewer than three decimals");
    if (!is_digit(text[i])) return bad(i, "a decimal that is not a digit");
  }
  if (i == length) return cut_allowed ? SlotCheck{} : bad(i, "no comma after the decimals");
  if (text[i] != ',') return bad(i, "no comma after the decimals");
  if (i + 1 != length) return bad(i + 1, "the text goes on after the comma");
  return {};
}

}  // namespace

SlotCheck check_slot(const char* slot) {
  const std::size_t length = strnlen(slot, kSlotSize);
  if (length == kSlotSize) return bad(kSlotSize - 1, "no zero byte ends the text");
  for (std::size_t i = length; i < kSlotSize; ++i) {
    if (slot[i] != '\0') return bad(i, "a non-zero byte after the text");
  }
  return check_text(slot, length);
}

std::string slot_text(const char* slot) {
  std::string text(slot, strnlen(slot, kSlotSize));
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

FrameCheck check_frame(const std::string& frame) {
  FrameCheck result;
  if (frame.size() < kFrameSize) {
    result.ok = false;
    result.offset = frame.size();
    result.reason = "the frame is short";
  }
  for (std::size_t slot = 0; slot < kFrameSize / kSlotSize && result.ok; ++slot) {
    const std::size_t start = slot * kSlotSize;
    const SlotCheck check = check_slot(frame.data() + start);
    if (check.bad_byte >= 0) {
      result.ok = false;
      result.joint = static_cast<int>(slot) / kAxisCount;
      result.axis = static_cast<int>(slot) % kAxisCount;
      result.offset = start + static_cast<std::size_t>(check.bad_byte);
      result.reason = check.reason;
    }
  }
  return result;
}

std::string json_value(const char* slot) {
  std::string text = slot_text(slot);
  const bool finite = !text.empty() && (is_digit(text.back()) || text.back() == '.');
  if (check_slot(slot).bad_byte >= 0 || !finite) return "null";
  if (text.back() == '.') text.pop_back();  // a number cut right after its point
  return text;
}
