#include "motion.h"

#include <cstring>

#include "body_motion.h"
#include "value_slot.h"

namespace stream {

namespace {

constexpr int kTurn = 360;          // frames a circle takes
constexpr int kPhasePerJoint = 10;  // joint k is k * 10 frames ahead of head

// round(100 * cos(i degrees)) for i = 0 to 90. Every exact product lies at least 0.0038 from
// a rounding tie, so any maths library gives this table; it is written out all the same, so
// that no build depends on one.
constexpr int kQuarterCosine[91] = {
    100, 100, 100, 100, 100, 100, 99, 99, 99, 99, 98, 98, 98, 97, 97, 97, 96, 96, 95,
    95,  94,  93,  93,  92,  91,  91, 90, 89, 88, 87, 87, 86, 85, 84, 83, 82, 81, 80,
    79,  78,  77,  75,  74,  73,  72, 71, 69, 68, 67, 66, 64, 63, 62, 60, 59, 57, 56,
    54,  53,  52,  50,  48,  47,  45, 44, 42, 41, 39, 37, 36, 34, 33, 31, 29, 28, 26,
    24,  22,  21,  19,  17,  16,  14, 12, 10, 9,  7,  5,  3,  2,  0};

// round(100 * cos(t degrees)) for t = 0 to 359, from the quarter by symmetry.
int cosine(int t) {
  if (t <= 90) return kQuarterCosine[t];
  if (t <= 180) return -kQuarterCosine[180 - t];
  if (t <= 270) return -kQuarterCosine[t - 180];
  return kQuarterCosine[360 - t];
}

// round(100 * sin(t degrees)): the cosine a quarter turn earlier.
int sine(int t) { return cosine((t + 270) % kTurn); }

}  // namespace

bool motion_named(const std::string& name, Motion& motion) {
  static constexpr struct {
    const char* name;
    Motion motion;
  } kNamed[] = {{"circle", Motion::kCircle},
                {"stand", Motion::kStand},
                {"walk", Motion::kWalk},
                {"wave", Motion::kWave},
                {"squat", Motion::kSquat}};
  for (const auto& named : kNamed) {
    if (name == named.name) {
      motion = named.motion;
      return true;
    }
  }
  return false;
}

const char* motion_names() { return "circle, stand, walk, wave, squat"; }

std::uint64_t motion_period(Motion motion) {
  if (is_body_motion(motion)) return body_period(motion);
  return motion == Motion::kCircle ? kTurn : 1;
}

namespace {

// Joint's position on axis in frame n of the fixed pose or the circle, in thousandths.
long point_thousandths(Motion motion, std::uint64_t n, int joint, int axis) {
  static constexpr long kFixedPart[kAxisCount] = {101, 202, 303};
  const long fixed = 1000L * joint + kFixedPart[axis];
  if (motion == Motion::kFixed || axis == 2) return fixed;
  const int t =
      static_cast<int>((n % kTurn + static_cast<unsigned>(kPhasePerJoint * joint)) % kTurn);
  return fixed + (axis == 0 ? cosine(t) : sine(t));
}

}  // namespace

long motion_thousandths(Motion motion, std::uint64_t n, int joint, int axis) {
  if (is_body_motion(motion)) return body_pose(motion, n).thousandths[joint][axis];
  return point_thousandths(motion, n, joint, axis);
}

void motion_frame(Motion motion, std::uint64_t n, char* frame) {
  // A human pose is worked out once for the frame, not once a slot.
  const bool body = is_body_motion(motion);
  const Pose pose = body ? body_pose(motion, n) : Pose{};
  for (int joint = 0; joint < kJointCount; ++joint) {
    for (int axis = 0; axis < kAxisCount; ++axis) {
      char slot[8];
      format_thousandths_slot(
          body ? pose.thousandths[joint][axis] : point_thousandths(motion, n, joint, axis), slot);
      std::memcpy(frame + slot_offset(joint, axis), slot, sizeof slot);
    }
  }
}

int motion_difference(Motion motion, std::uint64_t n, const char* frame) {
  char expected[kFrameSize];
  motion_frame(motion, n, expected);
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    if (frame[i] != expected[i]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace stream
