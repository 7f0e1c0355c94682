// libFuzzer target for the frame decoder, which reads bytes from any server on the network:
// whatever arrives, it must not crash and its answers must keep the header's promises.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arguments.h"
#include "joint_frame.h"
#include "value_slot.h"

namespace {

// A broken promise is a crash, which libFuzzer reports with the input that caused it.
void require(bool kept, const char* promise, const std::string& bytes) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s (bytes \"%s\")\n", promise, cli::escaped(bytes).c_str());
  std::abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// JSON's number grammar, without the exponent a slot never has.
bool is_json_number(const std::string& text) {
  std::size_t i = text[0] == '-' ? 1 : 0;
  const std::size_t first = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == first || (text[first] == '0' && i - first > 1)) return false;
  if (i == text.size()) return true;
  if (text[i++] != '.' || i == text.size()) return false;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i == text.size();
}

// The first bad byte is the first byte no well-formed slot has after the ones before it: some
// other byte in its place would move the fault on, and the bytes after it do not matter.
void check_first_bad_byte(const char* slot) {
  const std::string bytes(slot, stream::kSlotSize);
  const int bad = stream::check_slot(slot).bad_byte;
  require(bad >= -1 && bad < static_cast<int>(stream::kSlotSize), "the bad byte lies in the slot",
          bytes);
  if (bad < 0) return;
  const auto at = static_cast<std::size_t>(bad);
  char changed[stream::kSlotSize];
  bool moves_on = false;
  for (int value = 0; value < 256 && !moves_on; ++value) {
    std::memcpy(changed, slot, stream::kSlotSize);
    changed[at] = static_cast<char>(value);
    const int now = stream::check_slot(changed).bad_byte;
    moves_on = now < 0 || now > bad;
  }
  require(moves_on, "the bytes before the bad one start a well-formed slot", bytes);
  std::memcpy(changed, slot, stream::kSlotSize);
  std::memset(changed + at + 1, 0, stream::kSlotSize - at - 1);
  require(stream::check_slot(changed).bad_byte == bad, "the bytes after the bad one do not matter",
          bytes);
}

// json_value is null or a JSON number equal to the slot's text, and only for a good slot.
void check_json(const char* slot) {
  const std::string bytes(slot, stream::kSlotSize);
  const std::string json = stream::json_value(slot);
  if (json == "null") return;
  require(is_json_number(json), "a JSON number", bytes);
  require(stream::check_slot(slot).bad_byte < 0, "a number only from a well-formed slot", bytes);
  require(
      std::strtod(json.c_str(), nullptr) == std::strtod(stream::slot_text(slot).c_str(), nullptr),
      "the number equals the slot's text", bytes);
}

// The slot the C library's own "%.3f," makes of a value, cut to 7 characters and zero-filled,
// as a server of a user's may send it: a NaN with its sign bit set is "-nan," there.
void check_library_slot(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f,", static_cast<double>(value));
  char slot[stream::kSlotSize] = {};
  std::memcpy(slot, text, std::min(std::strlen(text), stream::kSlotSize - 1));
  require(stream::check_slot(slot).bad_byte < 0, "a slot printf makes is well-formed",
          std::string(slot, stream::kSlotSize));
}

// The slot the server makes of a float is accepted, and its JSON value is the float, as
// near as the cut text can tell it, or null where the text cannot tell it.
void check_sent_value(float value) {
  check_library_slot(value);
  char slot[stream::kSlotSize];
  format_value_slot(value, slot);
  const std::string bytes(slot, stream::kSlotSize);
  require(stream::check_slot(slot).bad_byte < 0, "a slot the server makes is well-formed", bytes);
  const std::string json = stream::json_value(slot);
  const auto exact = static_cast<double>(value);
  if (json == "null") {
    require(!std::isfinite(value) || exact >= 999999.9995 || exact <= -99999.9995,
            "null only for a value the slot cannot tell", bytes);
  } else {
    require(std::fabs(std::strtod(json.c_str(), nullptr) - exact) <= 1.0,
            "the number is the value the server sent", bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string frame(reinterpret_cast<const char*>(data), size);

  const stream::FrameCheck check = stream::check_frame(frame);
  if (size < stream::kFrameSize) {
    require(!check.ok && check.offset == size, "a short frame is reported at its end", frame);
  } else if (!check.ok) {
    require(check.offset < stream::kFrameSize, "the offset lies inside the frame", frame);
    const std::size_t slot = check.offset / stream::kSlotSize;
    require(static_cast<int>(slot) == check.joint * stream::kAxisCount + check.axis,
            "the joint and axis are those of the bad byte's slot", frame);
    require(stream::check_slot(frame.data() + slot * stream::kSlotSize).bad_byte ==
                static_cast<int>(check.offset % stream::kSlotSize),
            "the offset is the slot's first bad byte", frame);
  }

  for (std::size_t start = 0; start + stream::kSlotSize <= size && start < stream::kFrameSize;
       start += stream::kSlotSize) {
    check_json(frame.data() + start);
  }
  if (size >= stream::kSlotSize) check_first_bad_byte(frame.data());
  if (size >= sizeof(float)) {
    float value = 0;
    std::memcpy(&value, data, sizeof value);
    check_sent_value(value);
  }
  return 0;
}
