// A BVH character usually faces +z with y up, so its left side is at +x. The sensor sees a
// person who faces it, along -z, with the left side at -x: half a turn about y, x and z
// negated, takes one to the other.
#include "bvh_recording.h"

#include <cstring>

#include "value_slot.h"

namespace convert {

namespace {

// n times a frame time of fs femtoseconds, in microseconds rounded to the nearest, halves up,
// exactly: fs is at most 3.6e18 and n at most 1e8, so each part fits in 64 bits.
std::uint64_t frame_microseconds(std::uint64_t fs, std::uint64_t n) {
  constexpr std::uint64_t kPerMicrosecond = 1000000000;
  const std::uint64_t whole = n * (fs / kPerMicrosecond);
  const std::uint64_t part = n * (fs % kPerMicrosecond);
  return whole + part / kPerMicrosecond + (part % kPerMicrosecond >= kPerMicrosecond / 2 ? 1 : 0);
}

}  // namespace

stream::Recording bvh_recording(const Bvh& bvh, const JointMap& map, const Placement& placement) {
  stream::Recording recording;
  recording.microseconds.reserve(bvh.frame_count);
  recording.frames.reserve(bvh.frame_count * stream::kFrameSize);
  const double turn = placement.turn ? -1 : 1;
  for (std::size_t i = 0; i < bvh.frame_count; ++i) {
    const std::vector<Vec3> positions = joint_positions(bvh, i);
    char frame[stream::kFrameSize];
    for (int j = 0; j < stream::kJointCount; ++j) {
      const Vec3& a = positions[static_cast<std::size_t>(map.from[j])];
      const Vec3& b = positions[static_cast<std::size_t>(map.to[j])];
      const Vec3 p = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
      const double metres[3] = {turn * p[0] * placement.scale + placement.origin[0],
                                p[1] * placement.scale + placement.origin[1],
                                turn * p[2] * placement.scale + placement.origin[2]};
      for (int axis = 0; axis < stream::kAxisCount; ++axis) {
        char slot[8];
        format_value_slot(static_cast<float>(metres[axis]), slot);
        std::memcpy(frame + stream::slot_offset(j, axis), slot, sizeof slot);
      }
    }
    recording.microseconds.push_back(frame_microseconds(bvh.frame_time_fs, i));
    recording.frames.append(frame, sizeof frame);
  }
  return recording;
}

}  // namespace convert
