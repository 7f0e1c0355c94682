// Forward kinematics over a BVH skeleton: where joints are in a frame, in the file's own axes
// and units. Only the joints asked for, and those they hang from, are placed: a skeleton's
// other joints, however many, cost nothing.
#ifndef CONVERT_KINEMATICS_H
#define CONVERT_KINEMATICS_H

#include <array>
#include <cstddef>
#include <vector>

#include "bvh.h"

namespace convert {

using Vec3 = std::array<double, 3>;

class Kinematics {
 public:
  // For the joints of bvh given by their indices; bvh must outlive it.
  Kinematics(const Bvh& bvh, const std::vector<int>& wanted);

  // Places the joints for a frame's channel values: each is its parent's position plus its
  // OFFSET, and any position channels' values, turned by the rotations of its parent and of
  // every joint above, each joint's rotation being its rotation channels applied in the order
  // its CHANNELS list them.
  void place(const double* values);

  // Where a joint asked for, or one above it, is in the frame placed last.
  [[nodiscard]] const Vec3& position(int joint) const {
    return positions_[static_cast<std::size_t>(joint)];
  }

 private:
  using Matrix = std::array<std::array<double, 3>, 3>;

  // A joint placed, and whether its turn is needed: whether one placed hangs from it.
  struct Placed {
    std::size_t joint;
    bool turned;
  };

  const Bvh& bvh_;
  std::vector<Placed> placed_;   // parents before children
  std::vector<Vec3> positions_;  // for every joint, those placed filled in
  std::vector<Matrix> turns_;
};

}  // namespace convert

#endif
