#include "motion.h"

#include <cstring>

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

// Joint's place on axis, in thousandths: k.101, k.202 or k.303.
long place(int joint, int axis) {
  static constexpr long kFixedPart[kAxisCount] = {101, 202, 303};
  return 1000L * joint + kFixedPart[axis];
}

}  // namespace

Pose still_places(const Motion& /*motion*/, std::uint64_t /*n*/) {
  Pose pose{};
  for (int joint = 0; joint < kJointCount; ++joint) {
    for (int axis = 0; axis < kAxisCount; ++axis)
      pose.thousandths[joint][axis] = place(joint, axis);
  }
  return pose;
}

Pose circling_places(const Motion& motion, std::uint64_t n) {
  Pose pose = still_places(motion, n);
  for (int joint = 0; joint < kJointCount; ++joint) {
    const int t =
        static_cast<int>((n % kTurn + static_cast<unsigned>(kPhasePerJoint * joint)) % kTurn);
    pose.thousandths[joint][0] += cosine(t);
    pose.thousandths[joint][1] += sine(t);
  }
  return pose;
}

const Motion* motion_named(const std::string& name) {
  for (const Motion& motion : motions()) {
    if (name == motion.name) return &motion;
  }
  return nullptr;
}

std::string motion_names() {
  std::string names;
  for (const Motion& motion : motions())
    names += (names.empty() ? "" : ", ") + std::string(motion.name);
  return names;
}

bool is_person(const Motion& motion) { return motion.body != nullptr; }

std::uint64_t motion_period(const Motion& motion) {
  return static_cast<std::uint64_t>(motion.period);
}

long motion_thousandths(const Motion& motion, std::uint64_t n, int joint, int axis) {
  return motion.pose(motion, n % motion_period(motion)).thousandths[joint][axis];
}

void motion_frame(const Motion& motion, std::uint64_t n, char* frame) {
  const Pose pose = motion.pose(motion, n % motion_period(motion));
  for (int joint = 0; joint < kJointCount; ++joint) {
    for (int axis = 0; axis < kAxisCount; ++axis) {
      char slot[8];
      format_thousandths_slot(pose.thousandths[joint][axis], slot);
      std::memcpy(frame + slot_offset(joint, axis), slot, sizeof slot);
    }
  }
}

int motion_difference(const Motion& motion, std::uint64_t n, const char* frame) {
  char expected[kFrameSize];
  motion_frame(motion, n, expected);
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    if (frame[i] != expected[i]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace stream
