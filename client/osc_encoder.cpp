#include "osc_encoder.h"

#include <cstring>

namespace osc {

namespace {

// OSC's numbers are 32-bit and big-endian, whatever the machine's order.
void put_int32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> static_cast<unsigned>(shift)) & 0xFFU);
  }
}

void put_float(std::string& out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  put_int32(out, bits);
}

// An OSC string: its bytes, then one to four zero bytes, to a multiple of four.
void put_string(std::string& out, const std::string& text) {
  out += text;
  out.append(4 - text.size() % 4, '\0');
}

// A bundle element: the message's size, then the message.
void put_element(std::string& out, const std::string& message) {
  put_int32(out, static_cast<std::uint32_t>(message.size()));
  out += message;
}

}  // namespace

std::string bundle_bytes(const Frame& frame, const std::string& prefix) {
  std::string out;
  put_string(out, "#bundle");
  put_int32(out, 0);  // the time tag 1, "immediately": 0 seconds, 1 fraction
  put_int32(out, 1);
  for (int i = 0; i < frame.joint_count; ++i) {
    const Joint& joint = frame.joints[i];
    std::string message;
    put_string(message, prefix + "/joint");
    put_string(message, ",sfff");
    put_string(message, joint.name);
    put_float(message, joint.x);
    put_float(message, joint.y);
    put_float(message, joint.z);
    put_element(out, message);
  }
  std::string message;
  put_string(message, prefix + "/frame");
  put_string(message, ",ii");
  put_int32(message, static_cast<std::uint32_t>(frame.number));
  put_int32(message, static_cast<std::uint32_t>(frame.left_out));
  put_element(out, message);
  return out;
}

}  // namespace osc
