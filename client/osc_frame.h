// A frame as joint_client sends it over OSC: the joints whose three slots show numbers, each
// as floats, and how many were left out for a slot that shows nothing readable.
#ifndef CLIENT_OSC_FRAME_H
#define CLIENT_OSC_FRAME_H

#include <cstdint>

#include "frame_layout.h"

namespace osc {

struct Joint {
  const char* name;
  float x, y, z;
};

struct Frame {
  std::int32_t number = 0;  // the frame's number (1 the first), modulo 2^31
  Joint joints[stream::kJointCount] = {};
  int joint_count = 0;        // the joints that go, in frame order
  std::int32_t left_out = 0;  // the joints with a malformed slot
};

// The slot's value as OSC sends it: the float nearest the number it shows (a number cut
// before its point as the digits that came), the IEEE infinities, the quiet NaN (with its
// sign bit set for "-nan"); false for a slot that breaks the wire rules.
bool slot_float(const char* slot, float& value);

// Frame number (1 the first) of the stream, from its kFrameSize bytes.
Frame frame_of(const char* bytes, long number);

}  // namespace osc

#endif
