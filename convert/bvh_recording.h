// A BVH file's frames as a recording of the joint stream: the 14 joints' positions in metres
// in the sensor's frame, each frame at its time by the file's Frame Time.
#ifndef CONVERT_BVH_RECORDING_H
#define CONVERT_BVH_RECORDING_H

#include "bvh.h"
#include "joint_map.h"
#include "kinematics.h"
#include "recording.h"

namespace convert {

// How the file's positions become the sensor's: times scale, turned half a turn about the
// vertical (x and z negated) unless told not to, then moved by origin.
struct Placement {
  double scale = 1;
  bool turn = true;
  Vec3 origin = {0, 0, 2};
};

stream::Recording bvh_recording(const Bvh& bvh, const JointMap& map, const Placement& placement);

}  // namespace convert

#endif
