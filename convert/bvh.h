// A motion capture file in the BVH format, read whole: the skeleton of its HIERARCHY (each
// joint's name, parent, OFFSET and CHANNELS in the joint's own order) and the channels'
// values of every frame of its MOTION.
#ifndef CONVERT_BVH_H
#define CONVERT_BVH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace convert {

enum class Channel { kXposition, kYposition, kZposition, kXrotation, kYrotation, kZrotation };

struct BvhJoint {
  std::string name;  // empty for an End Site
  int parent = -1;   // the index of its parent joint; -1 for the root
  double offset[3] = {0, 0, 0};
  std::vector<Channel> channels;  // in the order the file lists them
  std::size_t first_channel = 0;  // where its values start among a frame's
};

struct Bvh {
  std::vector<BvhJoint> joints;  // in the file's order: every parent before its children
  std::size_t channel_count = 0;
  std::size_t frame_count = 0;
  std::uint64_t frame_time_fs = 0;  // the Frame Time as written, in femtoseconds
  std::vector<double> values;       // channel_count values for each frame, one frame after another

  [[nodiscard]] const double* frame(std::size_t i) const {
    return values.data() + i * channel_count;
  }
};

// Reads text as a BVH file into bvh. False, with an error that starts "line L, column C: ",
// if it is not a whole one with at least one frame.
bool parse_bvh(const std::string& text, Bvh& bvh, std::string& error);

}  // namespace convert

#endif
