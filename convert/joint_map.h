// Which BVH joint stands for each of the stream's 14 joints: found by the names the common
// skeletons give them, or as the user names them.
#ifndef CONVERT_JOINT_MAP_H
#define CONVERT_JOINT_MAP_H

#include <string>
#include <vector>

#include "bvh.h"
#include "frame_layout.h"

namespace convert {

// A user's choice: the stream's joint (its index) and the BVH joint's name.
struct JointOverride {
  int joint = 0;
  std::string name;
};

// For each stream joint, the BVH joints (by index) whose positions' middle it is: one joint,
// or for the head its joint and the end of its bone.
struct JointMap {
  int from[stream::kJointCount] = {};
  int to[stream::kJointCount] = {};
};

// Chooses the joints of bvh, the overrides first, then the aliases, then for a shoulder whose
// aliases are all missing the *Shoulder joint that the elbow's hangs from, with a line in notes
// that says so. False, with an error naming every joint that cannot be found and the names
// looked for, if any is missing.
bool map_joints(const Bvh& bvh, const std::vector<JointOverride>& overrides, JointMap& map,
                std::vector<std::string>& notes, std::string& error);

// The names looked for for each joint, for the help and the manual page.
std::string joint_aliases(int joint);

}  // namespace convert

#endif
