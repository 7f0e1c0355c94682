// A BVH character usually faces +z with y up, so its left side is at +x. The sensor sees a
// person who faces it, along -z, with the left side at -x: half a turn about y, x and z
// negated, takes one to the other.
#include "bvh_recording.h"

#include <cstring>
#include <vector>

#include "value_slot.h"

namespace convert {

namespace {

// n times a frame time of fs femtoseconds, in microseconds rounded to the nearest, halves up,
// exactly: fs is at most 3.6e18 and n below 1.1e9 (a frame takes two bytes or more of a
// file of 2 GiB at most), so each part fits in 64 bits.
std::uint64_t frame_microseconds(std::uint64_t fs, std::uint64_t n) {
  constexpr std::uint64_t kPerMicrosecond = 1000000000;
  const std::uint64_t whole = n * (fs / kPerMicrosecond);
  const std::uint64_t part = n * (fs % kPerMicrosecond);
  return whole + part / kPerMicrosecond + (part % kPerMicrosecond >= kPerMicrosecond / 2 ? 1 : 0);
}

// The joints the stream's are taken from.
std::vector<int> chosen(const JointMap& map) {
  std::vector<int> joints;
  for (int j = 0; j < stream::kJointCount; ++j) {
    joints.push_back(map.from[j]);
    joints.push_back(map.to[j]);
  }
  return joints;
}

}  // namespace

BvhFrames::BvhFrames(const Bvh& bvh, const JointMap& map, const Placement& placement)
    : bvh_(bvh), map_(map), placement_(placement), kinematics_(bvh, chosen(map)) {}

std::uint64_t BvhFrames::microseconds(std::uint64_t n) const {
  return frame_microseconds(bvh_.frame_time_fs, n);
}

void BvhFrames::frame(const double* values, char (&frame)[stream::kFrameSize]) {
  kinematics_.place(values);
  const double turn = placement_.turn ? -1 : 1;
  for (int j = 0; j < stream::kJointCount; ++j) {
    const Vec3& a = kinematics_.position(map_.from[j]);
    const Vec3& b = kinematics_.position(map_.to[j]);
    const Vec3 p = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    const double metres[3] = {turn * p[0] * placement_.scale + placement_.origin[0],
                              p[1] * placement_.scale + placement_.origin[1],
                              turn * p[2] * placement_.scale + placement_.origin[2]};
    for (int axis = 0; axis < stream::kAxisCount; ++axis) {
      char slot[stream::kSlotSize];
      format_value_slot(static_cast<float>(metres[axis]), slot);
      std::memcpy(frame + stream::slot_offset(j, axis), slot, sizeof slot);
    }
  }
}

}  // namespace convert
