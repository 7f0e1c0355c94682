#include "joint_frame.h"

#include <algorithm>
#include <cstring>

#include "arguments.h"

namespace stream {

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
  // "-nan," is what a C library's printf may write for a NaN with its sign bit set.
  if (i < length && (text[i] == 'i' || text[i] == 'n')) {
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
  // The text comes first, so a fault in it is the first bad byte. Without a zero byte the
  // text is the first 7 bytes, as a cut one would be, and the 8th should have been zero.
  const std::size_t length = std::min(strnlen(slot, kSlotSize), kSlotSize - 1);
  const SlotCheck text = check_text(slot, length);
  if (text.bad_byte >= 0) return text;
  for (std::size_t i = length; i < kSlotSize; ++i) {
    if (slot[i] != '\0') {
      return bad(i, i == length ? "no zero byte ends the text" : "a non-zero byte after the text");
    }
  }
  return {};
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
  for (std::size_t slot = 0; slot < kSlotCount && result.ok; ++slot) {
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

bool cut_before_point(const char* slot) {
  const std::string text = slot_text(slot);
  return text.size() == kSlotSize - 1 && text.find('.') == std::string::npos &&
         is_digit(text.back());
}

std::string json_value(const char* slot) {
  std::string text = slot_text(slot);
  const bool finite = !text.empty() && (is_digit(text.back()) || text.back() == '.');
  if (check_slot(slot).bad_byte >= 0 || !finite || cut_before_point(slot)) return "null";
  if (text.back() == '.') text.pop_back();  // a number cut right after its point
  return text;
}

std::string escaped_slot(const char* slot) { return cli::escaped(std::string(slot, kSlotSize)); }

}  // namespace stream
