// The frames a joint source sends, by number: the fixed pose, or a built-in motion of the 14
// joints, the circle or a human one (body_motion.h). Each is made of whole thousandths in
// integer arithmetic, so every system sends the same bytes and a client can predict every one
// of them.
#ifndef STREAM_MOTION_H
#define STREAM_MOTION_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame_layout.h"

namespace stream {

enum class Motion {
  kFixed,   // joint k at (k + 0.101, k + 0.202, k + 0.303) in every frame
  kCircle,  // joint k on a circle of radius 0.1 around that point in x and y, a turn in 360
  kStand,   // a person standing still, relaxed, facing the sensor
  kWalk,    // the person walking on the spot, one stride in 36 frames
  kWave,    // standing, the right hand waving above the shoulder, one wave in 20 frames
  kSquat,   // squatting down and up again in 90 frames
};

// The motion that name names, or false if none does.
bool motion_named(const std::string& name, Motion& motion);

// The names that motion_named knows, for messages and help.
const char* motion_names();

// How many frames motion takes before it repeats: its frame n is its frame n mod this.
std::uint64_t motion_period(Motion motion);

// Frame n of motion, n = 0 being the first frame of a connection, into kFrameSize
// bytes at frame.
void motion_frame(Motion motion, std::uint64_t n, char* frame);

// The first byte at which frame, kFrameSize bytes, differs from frame n of motion; -1
// if it is that frame.
int motion_difference(Motion motion, std::uint64_t n, const char* frame);

// The position of joint on axis in frame n, in thousandths: what its slot's text shows.
long motion_thousandths(Motion motion, std::uint64_t n, int joint, int axis);

}  // namespace stream

#endif
