// The human motions' model: a person 1.75 m tall facing the sensor 2 m away, in the sensor's
// frame (x to its left, y up, z along its view, metres). A skeleton of fixed bone lengths is
// posed by whole-degree joint angles, lifted and turned as a whole, and placed in integer
// arithmetic, so every system makes the same thousandths. A motion of a person is its entry
// in the motion table with a BodyMotion: the curves its angles follow.
#ifndef STREAM_BODY_MOTION_H
#define STREAM_BODY_MOTION_H

#include <cstdint>

#include "motion.h"

namespace stream {

// A value that follows the motion's phase p, in whole degrees (or millimetres, for the lift):
// mean + the sum of amplitude * sin(multiple * p + shift), rounded.
struct Harmonic {
  int amplitude = 0;
  int multiple = 1;
  int shift = 0;
};
struct Curve {
  int mean = 0;
  Harmonic harmonics[3] = {};
};

// A limb: its upper bone's angle forward of the body's frontal plane (flexion) and outward
// within it (abduction), the bend at its middle joint, which adds to the lower bone's flexion
// in an arm and takes from it in a leg, the lower bone's abduction, and a phase of its own.
struct Limb {
  Curve flexion;
  Curve abduction;
  Curve bend;
  Curve lower_abduction;
  int phase = 0;
};

// A person's motion, frame by frame; its period, in its table entry, divides 360.
struct BodyMotion {
  bool walks;    // the pelvis stays at the sensor's distance and the feet move; else the ankles
  Curve lean;    // the trunk's forward lean, about the line through the hips
  Limb arms[2];  // left, right
  Limb legs[2];  // left, right
  Curve lift;    // millimetres the whole body rises from the floor, where positive
  Curve turn;    // degrees the whole body turns to its left, about the vertical at 2 m
};

// A curve that keeps one value.
constexpr Curve constant(int value) { return Curve{value, {}}; }

// mean + amplitude * sin(p + shift), the one-harmonic curve.
constexpr Curve swing(int mean, int amplitude, int shift) {
  return Curve{mean, {{amplitude, 1, shift}, {}, {}}};
}

// The joints of frame n of a person's motion, its angles in motion.body; n < its period.
Pose body_pose(const Motion& motion, std::uint64_t n);

}  // namespace stream

#endif
