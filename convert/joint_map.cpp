// The aliases follow the joint meanings of the stream, not the names alone: the shoulder is
// the top of the upper arm (LeftArm), not the collarbone (LeftShoulder in the CMU and Mixamo
// skeletons); the hip is the top of the thigh (LeftUpLeg), not the pelvis's joint before it
// (CMU's LHipJoint); the foot is the ankle, the hand the wrist. The head is halfway between
// the head joint, at the top of the neck, and the end of its bone, the crown; the torso is the
// middle joint of the spine between the pelvis and the head, not counting the neck.
#include "joint_map.h"

#include <cctype>

#include "arguments.h"

namespace convert {

namespace {

// The names of the common namings (Mixamo, CMU, the Biovision example, DAZ/Poser, 3ds Max's
// Biped), compared without case and without a namespace ("mixamorig:"); the first found wins.
// The torso has none: its joint is found along the spine.
const std::vector<std::vector<const char*>> kAliases = {
    {"Head", "Bip01 Head"},
    {},
    {"LeftArm", "LeftUpArm", "LeftUpperArm", "lShldr", "Bip01 L UpperArm"},
    {"RightArm", "RightUpArm", "RightUpperArm", "rShldr", "Bip01 R UpperArm"},
    {"LeftForeArm", "LeftLowArm", "LeftLowerArm", "LeftElbow", "Bip01 L Forearm"},
    {"RightForeArm", "RightLowArm", "RightLowerArm", "RightElbow", "Bip01 R Forearm"},
    {"LeftHand", "LeftWrist", "lHand", "Bip01 L Hand"},
    {"RightHand", "RightWrist", "rHand", "Bip01 R Hand"},
    {"LeftUpLeg", "LeftUpperLeg", "LeftThigh", "LeftHip", "lThigh", "Bip01 L Thigh"},
    {"RightUpLeg", "RightUpperLeg", "RightThigh", "RightHip", "rThigh", "Bip01 R Thigh"},
    {"LeftLeg", "LeftLowLeg", "LeftLowerLeg", "LeftKnee", "LeftShin", "lShin", "Bip01 L Calf"},
    {"RightLeg", "RightLowLeg", "RightLowerLeg", "RightKnee", "RightShin", "rShin", "Bip01 R Calf"},
    {"LeftFoot", "LeftAnkle", "lFoot", "Bip01 L Foot"},
    {"RightFoot", "RightAnkle", "rFoot", "Bip01 R Foot"}};

constexpr int kHead = 0;
constexpr int kTorso = 1;
constexpr int kLeftShoulder = 2;
constexpr int kLeftElbow = 4;
constexpr int kLeftHip = 8;
constexpr int kRightHip = 9;

// A name as the aliases are compared with it: without its namespace, in lower case.
std::string plain(const std::string& name) {
  const std::size_t colon = name.rfind(':');
  std::string text = colon == std::string::npos ? name : name.substr(colon + 1);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The names of a skeleton's joints as the aliases are compared with them, made once.
std::vector<std::string> plain_names(const Bvh& bvh) {
  std::vector<std::string> names;
  names.reserve(bvh.joints.size());
  for (const BvhJoint& joint : bvh.joints) names.push_back(plain(joint.name));
  return names;
}

// The joint of that name, exactly, or else as the aliases compare; -1 if none.
int joint_named(const Bvh& bvh, const std::vector<std::string>& plains, const std::string& name) {
  for (std::size_t k = 0; k < bvh.joints.size(); ++k) {
    if (!bvh.joints[k].name.empty() && bvh.joints[k].name == name) return static_cast<int>(k);
  }
  const std::string wanted = plain(name);
  for (std::size_t k = 0; k < bvh.joints.size(); ++k) {
    if (!bvh.joints[k].name.empty() && plains[k] == wanted) return static_cast<int>(k);
  }
  return -1;
}

bool is_above(const Bvh& bvh, int above, int joint) {
  for (int k = joint; k >= 0; k = bvh.joints[static_cast<std::size_t>(k)].parent) {
    if (k == above) return true;
  }
  return false;
}

// The end of a joint's bone: its End Site, else its first child, else itself.
int bone_end(const Bvh& bvh, int joint) {
  int child = -1;
  for (std::size_t k = 0; k < bvh.joints.size(); ++k) {
    if (bvh.joints[k].parent != joint) continue;
    if (bvh.joints[k].name.empty()) return static_cast<int>(k);
    if (child < 0) child = static_cast<int>(k);
  }
  return child < 0 ? joint : child;
}

// The middle joint of the spine: those between the hips' common parent and the head, the
// neck's left out; the lower of two middle ones. -1 if there is none.
int spine_middle(const Bvh& bvh, const std::vector<std::string>& plains, int head, int left_hip,
                 int right_hip) {
  int pelvis = bvh.joints[static_cast<std::size_t>(left_hip)].parent;
  while (pelvis >= 0 && !is_above(bvh, pelvis, right_hip)) {
    pelvis = bvh.joints[static_cast<std::size_t>(pelvis)].parent;
  }
  if (pelvis < 0 || !is_above(bvh, pelvis, head)) return -1;
  std::vector<int> spine;  // from the head down
  for (int k = bvh.joints[static_cast<std::size_t>(head)].parent; k != pelvis && k >= 0;
       k = bvh.joints[static_cast<std::size_t>(k)].parent) {
    if (plains[static_cast<std::size_t>(k)].find("neck") == std::string::npos) {
      spine.push_back(k);
    }
  }
  if (spine.empty()) return -1;
  return spine[spine.size() / 2];
}

}  // namespace

std::string joint_aliases(int joint) {
  std::string names;
  for (const char* name : kAliases[static_cast<std::size_t>(joint)]) {
    names += (names.empty() ? "" : ", ") + std::string(name);
  }
  return names;
}

bool map_joints(const Bvh& bvh, const std::vector<JointOverride>& overrides, JointMap& map,
                std::vector<std::string>& notes, std::string& error) {
  const std::vector<std::string> plains = plain_names(bvh);
  JointMap chosen;
  std::vector<std::string> missing;
  for (int j = 0; j < stream::kJointCount; ++j) chosen.from[j] = -1;
  for (const JointOverride& o : overrides) {
    const int k = joint_named(bvh, plains, o.name);
    if (k < 0) {
      missing.push_back(std::string(stream::kJointNames[o.joint]) + " (--map " +
                        stream::kJointNames[o.joint] + "=" + cli::escaped(o.name) +
                        ": the file has no joint of that name)");
      chosen.from[o.joint] = -2;  // named, and not found: no alias stands in for it
    } else {
      chosen.from[o.joint] = k;
    }
  }
  bool aliased[stream::kJointCount] = {};
  for (int j = 0; j < stream::kJointCount; ++j) {
    if (chosen.from[j] != -1 || j == kTorso) continue;
    aliased[j] = true;
    for (const char* alias : kAliases[static_cast<std::size_t>(j)]) {
      chosen.from[j] = joint_named(bvh, plains, alias);
      if (chosen.from[j] >= 0) break;
    }
  }
  // Where no upper arm's name is found, a skeleton may call the top of its upper arm the
  // shoulder: a *Shoulder joint that the elbow's joint hangs from is taken, and said so.
  for (int side = 0; side < 2; ++side) {
    const int shoulder = kLeftShoulder + side;
    const int elbow = chosen.from[kLeftElbow + side];
    if (chosen.from[shoulder] != -1 || elbow < 0) continue;
    const int parent = bvh.joints[static_cast<std::size_t>(elbow)].parent;
    const std::string end = "shoulder";
    if (parent < 0) continue;
    const std::string& name = plains[static_cast<std::size_t>(parent)];
    if (name.size() < end.size() || name.compare(name.size() - end.size(), end.size(), end) != 0) {
      continue;
    }
    chosen.from[shoulder] = parent;
    notes.push_back(std::string(stream::kJointNames[shoulder]) + " is " +
                    cli::quoted_start(bvh.joints[static_cast<std::size_t>(parent)].name) +
                    ", the joint the elbow's " +
                    cli::quoted_start(bvh.joints[static_cast<std::size_t>(elbow)].name) +
                    " hangs from, as the file has none of " + joint_aliases(shoulder));
  }
  for (int j = 0; j < stream::kJointCount; ++j) {
    if (aliased[j] && chosen.from[j] < 0) {
      missing.push_back(std::string(stream::kJointNames[j]) + " (none of " + joint_aliases(j) +
                        "; name it with --map " + stream::kJointNames[j] + "=NAME)");
    }
  }
  if (chosen.from[kTorso] == -1 && chosen.from[kHead] >= 0 && chosen.from[kLeftHip] >= 0 &&
      chosen.from[kRightHip] >= 0) {
    chosen.from[kTorso] = spine_middle(bvh, plains, chosen.from[kHead], chosen.from[kLeftHip],
                                       chosen.from[kRightHip]);
    if (chosen.from[kTorso] < 0) {
      missing.emplace_back(
          "torso (no spine joint between the hips' joint and the head; name it with --map "
          "torso=NAME)");
    }
  }
  if (!missing.empty()) {
    error = "no joint for ";
    for (std::size_t i = 0; i < missing.size(); ++i) error += (i > 0 ? ", " : "") + missing[i];
    return false;
  }
  for (int j = 0; j < stream::kJointCount; ++j) {
    chosen.to[j] = j == kHead ? bone_end(bvh, chosen.from[j]) : chosen.from[j];
  }
  map = chosen;
  return true;
}

}  // namespace convert
