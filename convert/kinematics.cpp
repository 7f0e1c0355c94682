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

std::vector<Vec3> joint_positions(const Bvh& bvh, std::size_t frame) {
  const double* values = bvh.frame(frame);
  std::vector<Vec3> positions(bvh.joints.size());
  std::vector<Matrix> turns(bvh.joints.size(), kIdentity);
  for (std::size_t k = 0; k < bvh.joints.size(); ++k) {
    const BvhJoint& joint = bvh.joints[k];
    Vec3 local = {joint.offset[0], joint.offset[1], joint.offset[2]};
    Matrix turn = kIdentity;
    for (std::size_t c = 0; c < joint.channels.size(); ++c) {
      const double value = values[joint.first_channel + c];
      const auto axis = static_cast<std::size_t>(joint.channels[c]) % 3;
      if (joint.channels[c] <= Channel::kZposition) {
        local[axis] += value;
      } else {
        turn = product(turn, rotation(axis, value));
      }
    }
    if (joint.parent < 0) {
      positions[k] = local;
      turns[k] = turn;
    } else {
      const auto parent = static_cast<std::size_t>(joint.parent);
      const Vec3 moved = applied(turns[parent], local);
      positions[k] = {positions[parent][0] + moved[0], positions[parent][1] + moved[1],
                      positions[parent][2] + moved[2]};
      turns[k] = product(turns[parent], turn);
    }
  }
  return positions;
}

}  // namespace convert
