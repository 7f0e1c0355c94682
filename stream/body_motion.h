// The built-in human motions: a person 1.75 m tall who stands, walks on the spot, waves or
// squats, facing the sensor 2 m away, in the sensor's frame (x to its left, y up, z along its
// view, metres). A skeleton of fixed bone lengths is posed by whole-degree joint angles and
// placed in integer arithmetic, so every system makes the same thousandths.
#ifndef STREAM_BODY_MOTION_H
#define STREAM_BODY_MOTION_H

#include <cstdint>

#include "frame_layout.h"
#include "motion.h"

namespace stream {

// Every joint's x, y and z, in thousandths of a metre (millimetres).
struct Pose {
  long thousandths[kJointCount][kAxisCount];
};

// Whether motion is one of the human motions.
bool is_body_motion(Motion motion);

// How many frames a human motion takes before it repeats.
std::uint64_t body_period(Motion motion);

// The joints of frame n of a human motion.
Pose body_pose(Motion motion, std::uint64_t n);

}  // namespace stream

#endif
