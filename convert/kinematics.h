// Forward kinematics over a BVH skeleton: where every joint of a frame is, in the file's own
// axes and units.
#ifndef CONVERT_KINEMATICS_H
#define CONVERT_KINEMATICS_H

#include <array>
#include <cstddef>
#include <vector>

#include "bvh.h"

namespace convert {

using Vec3 = std::array<double, 3>;

// The position of each of bvh's joints (End Sites too, in the same order) in frame i: its
// parent's position plus its OFFSET, and any position channels' values, turned by the
// rotations of its parent and of every joint above, each joint's rotation being its rotation
// channels applied in the order its CHANNELS list them.
std::vector<Vec3> joint_positions(const Bvh& bvh, std::size_t frame);

}  // namespace convert

#endif
