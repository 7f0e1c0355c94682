// A BVH file's frames as frames of the joint stream: the 14 joints' positions in metres in the
// sensor's frame, each frame at its time by the file's Frame Time.
#ifndef CONVERT_BVH_RECORDING_H
#define CONVERT_BVH_RECORDING_H

#include <cstdint>

#include "bvh.h"
#include "frame_layout.h"
#include "joint_map.h"
#include "kinematics.h"

namespace convert {

// How the file's positions become the sensor's: times scale, turned half a turn about the
// vertical (x and z negated) unless told not to, then moved by origin.
struct Placement {
  double scale = 1;
  bool turn = true;
  Vec3 origin = {0, 0, 2};
};

class BvhFrames {
 public:
  // For the skeleton bvh, its joints chosen by map; bvh must outlive it.
  BvhFrames(const Bvh& bvh, const JointMap& map, const Placement& placement);

  // The stream's frame of one of the file's frames, from its channel values.
  void frame(const double* values, char (&frame)[stream::kFrameSize]);

  // The time of frame n (from 0): n times the Frame Time, to the nearest microsecond.
  [[nodiscard]] std::uint64_t microseconds(std::uint64_t n) const;

 private:
  const Bvh& bvh_;
  JointMap map_;
  Placement placement_;
  Kinematics kinematics_;
};

}  // namespace convert

#endif
