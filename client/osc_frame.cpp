#include "osc_frame.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "joint_frame.h"

namespace osc {

namespace {

// A float of the given bits: NaN's sign is not the maths library's to choose.
float float_of_bits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

bool slot_float(const char* slot, float& value) {
  if (stream::check_slot(slot).bad_byte >= 0) return false;
  const std::string text = stream::slot_text(slot);
  if (text == "nan") {
    value = float_of_bits(0x7FC00000U);
  } else if (text == "-nan") {
    value = float_of_bits(0xFFC00000U);
  } else if (text == "inf" || text == "-inf") {
    value = text[0] == '-' ? -std::numeric_limits<float>::infinity()
                           : std::numeric_limits<float>::infinity();
  } else {
    // A well-formed slot's number is digits, a point and digits: from_chars reads it the same
    // way in every locale, rounded to the nearest float.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
  }
  return true;
}

Frame frame_of(const char* bytes, long number) {
  Frame frame;
  frame.number = static_cast<std::int32_t>(static_cast<long long>(number) % 2147483648LL);
  for (int joint = 0; joint < stream::kJointCount; ++joint) {
    float values[stream::kAxisCount];
    bool readable = true;
    for (int axis = 0; axis < stream::kAxisCount; ++axis) {
      readable = slot_float(bytes + stream::slot_offset(joint, axis), values[axis]) && readable;
    }
    if (!readable) {
      ++frame.left_out;
      continue;
    }
    frame.joints[frame.joint_count++] = {stream::kJointNames[joint], values[0], values[1],
                                         values[2]};
  }
  return frame;
}

}  // namespace osc
