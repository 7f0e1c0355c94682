// A joint's rotation in BVH is the product of its rotation channels' rotations in their order:
// CHANNELS ... Zrotation Xrotation Yrotation means R = Rz · Rx · Ry, each about the axis of the
// joint's parent frame as turned by the rotations before it. Translation comes before the
// rotation: a joint's channels move its own frame's origin, and rotate what hangs below it.
#include "kinematics.h"

#include <cmath>

namespace convert {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

constexpr Matrix kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

Matrix product(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      m[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    }
  }
  return m;
}

Vec3 applied(const Matrix& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The rotation by degrees about axis 0 (x), 1 (y) or 2 (z), counterclockwise looking down
// the axis towards the origin, as BVH's rotation channels mean it.
Matrix rotation(std::size_t axis, double degrees) {
  const double radians = degrees * 3.14159265358979323846 / 180;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  Matrix m = kIdentity;
  const std::size_t i = (axis + 1) % 3;
  const std::size_t j = (axis + 2) % 3;
  m[i][i] = c;
  m[i][j] = -s;
  m[j][i] = s;
  m[j][j] = c;
  return m;
}

}  // namespace

Kinematics::Kinematics(const Bvh& bvh, const std::vector<int>& wanted)
    : bvh_(bvh), positions_(bvh.joints.size()), turns_(bvh.joints.size(), kIdentity) {
  std::vector<bool> needed(bvh.joints.size(), false);
  for (int k : wanted) {
    for (; k >= 0 && !needed[static_cast<std::size_t>(k)];
         k = bvh.joints[static_cast<std::size_t>(k)].parent) {
      needed[static_cast<std::size_t>(k)] = true;
    }
  }
  // A joint's turn moves only the joints below it: one that none placed hangs from needs
  // none, nor the sines of its rotations.
  std::vector<bool> above(bvh.joints.size(), false);
  for (std::size_t k = 0; k < needed.size(); ++k) {
    if (needed[k] && bvh.joints[k].parent >= 0)
      above[static_cast<std::size_t>(bvh.joints[k].parent)] = true;
  }
  for (std::size_t k = 0; k < needed.size(); ++k) {
    if (needed[k]) placed_.push_back({k, above[k]});
  }
}

void Kinematics::place(const double* values) {
  for (const Placed& placed : placed_) {
    const std::size_t k = placed.joint;
    const BvhJoint& joint = bvh_.joints[k];
    Vec3 local = {joint.offset[0], joint.offset[1], joint.offset[2]};
    Matrix turn = kIdentity;
    for (std::size_t c = 0; c < joint.channels.size(); ++c) {
      const double value = values[joint.first_channel + c];
      const auto axis = static_cast<std::size_t>(joint.channels[c]) % 3;
      if (joint.channels[c] <= Channel::kZposition) {
        local[axis] += value;
      } else if (placed.turned) {
        turn = product(turn, rotation(axis, value));
      }
    }
    if (joint.parent < 0) {
      positions_[k] = local;
      turns_[k] = turn;
    } else {
      const auto parent = static_cast<std::size_t>(joint.parent);
      const Vec3 moved = applied(turns_[parent], local);
      positions_[k] = {positions_[parent][0] + moved[0], positions_[parent][1] + moved[1],
                       positions_[parent][2] + moved[2]};
      if (placed.turned) turns_[k] = product(turns_[parent], turn);
    }
  }
}

}  // namespace convert
