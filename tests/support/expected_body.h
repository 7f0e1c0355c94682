// The human motions as docs/motions.md states them, computed here from its formulas with the
// maths library in double precision, apart from the stream library's tables and integers.
#ifndef TEST_SUPPORT_EXPECTED_BODY_H
#define TEST_SUPPORT_EXPECTED_BODY_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

// Metres: a joint's x, y, z.
using Position = std::array<double, 3>;
using BodyPositions = std::array<Position, 14>;

namespace expected_body {

inline double sin_deg(double d) { return std::sin(d * 3.14159265358979323846 / 180); }
inline double cos_deg(double d) { return std::cos(d * 3.14159265358979323846 / 180); }
// Whole degrees, halves away from zero.
inline long whole(double degrees) { return std::lround(degrees); }

// The skeleton's lengths, in metres.
constexpr double kAnkle = 0.068, kShank = 0.431, kThigh = 0.429, kHalfHips = 0.167, kTorso = 0.252,
                 kShoulders = 0.504, kHead = 0.709, kHalfShoulders = 0.227, kUpperArm = 0.326,
                 kForearm = 0.256;

// A bone's two angles: flexion a (forward, towards the sensor) and abduction b (outward).
struct Bone {
  long a;
  long b;
};
struct LimbAngles {
  Bone upper;
  Bone lower;
};

// The unit vector of a bone with angles a, b on side s (+1 right, -1 left).
inline Position direction(Bone bone, int s) {
  return {s * sin_deg(static_cast<double>(bone.b)) * cos_deg(static_cast<double>(bone.a)),
          -cos_deg(static_cast<double>(bone.b)) * cos_deg(static_cast<double>(bone.a)),
          -sin_deg(static_cast<double>(bone.a))};
}
inline Position plus(const Position& p, double length, const Position& u) {
  return {p[0] + length * u[0], p[1] + length * u[1], p[2] + length * u[2]};
}

// What a motion's frame gives: the trunk's lean, both arms and legs (left first), whether
// the pelvis or the left ankle stays at z = 2, and the whole body's lift (metres, from the
// floor) and turn (degrees to its left, about the vertical x = 0, z = 2).
struct Angles {
  long lean = 0;
  LimbAngles arms[2];
  LimbAngles legs[2];
  bool pelvis_fixed = false;
  double lift = 0;
  long turn = 0;
};

inline const LimbAngles kHanging = {{0, 6}, {12, 4}};
inline const LimbAngles kStanding = {{0, -6}, {0, -2}};

inline Angles stand_angles(std::uint64_t /*n: it stands still*/) {
  return {0, {kHanging, kHanging}, {kStanding, kStanding}, false};
}

// Walking: phase p = 10 n degrees; the left leg and the right arm at p, the others at p + 180.
inline Angles walk_angles(std::uint64_t n) {
  Angles angles;
  angles.pelvis_fixed = true;
  for (int side = 0; side < 2; ++side) {
    const auto leg_p = static_cast<double>(10 * (n % 36) + (side == 0 ? 0 : 180));
    const long thigh = whole(7 + 18 * sin_deg(leg_p + 90) + 4 * sin_deg(2 * leg_p - 130));
    const long knee = whole(22 + 19 * sin_deg(leg_p - 161) + 13 * sin_deg(2 * leg_p - 54) +
                            3 * sin_deg(3 * leg_p - 36));
    angles.legs[side] = {{thigh, -6}, {thigh - knee, -2}};
    const auto arm_p = static_cast<double>(10 * (n % 36) + (side == 0 ? 180 : 0));
    const long shoulder = whole(4 + 16 * sin_deg(arm_p + 90));
    const long elbow = whole(12 + 8 * sin_deg(arm_p + 90));
    angles.arms[side] = {{shoulder, 6}, {shoulder + elbow, 4}};
  }
  return angles;
}

// Waving: p = 18 n degrees.
inline Angles wave_angles(std::uint64_t n) {
  Angles angles = stand_angles(n);
  const auto p = static_cast<double>(18 * (n % 20));
  angles.arms[1] = {{15, 115}, {15, whole(165 + 25 * sin_deg(p))}};
  return angles;
}

// Squatting: p = 4 n degrees, depth d = (1 - cos p) / 2.
inline Angles squat_angles(std::uint64_t n) {
  const auto p = static_cast<double>(4 * (n % 90));
  const double d = (1 - cos_deg(p)) / 2;
  const long thigh = whole(80 * d);
  const long knee = whole(116 * d);
  const long arm = whole(80 * d);
  const LimbAngles leg = {{thigh, 0}, {thigh - knee, 0}};
  const LimbAngles reach = {{arm, 6}, {arm, 6}};
  return {whole(44 * d), {reach, reach}, {leg, leg}, false};
}

// Jumping: p = 10 n degrees, the crouch c = ((1 + cos p) / 2)^2, the lift where positive.
inline Angles jump_angles(std::uint64_t n) {
  const auto p = static_cast<double>(10 * (n % 36));
  const double c = std::pow((1 + cos_deg(p)) / 2, 2);
  const long thigh = whole(48 * c);
  const long knee = whole(80 * c);
  const long arm = whole(50 + 90 * sin_deg(p - 90));
  const LimbAngles leg = {{thigh, 0}, {thigh - knee, 0}};
  const LimbAngles swinging = {{arm, 6}, {arm + 10, 4}};
  Angles angles{whole(32 * c), {swinging, swinging}, {leg, leg}, false};
  angles.lift = static_cast<double>(std::max(0L, whole(-200 + 400 * sin_deg(p - 90)))) / 1000;
  return angles;
}

inline BodyPositions positions(const Angles& g) {
  BodyPositions joints{};
  double drop[2];
  for (int side = 0; side < 2; ++side) {
    const LimbAngles& leg = g.legs[side];
    drop[side] = -kThigh * direction(leg.upper, 1)[1] - kShank * direction(leg.lower, 1)[1];
  }
  const double forward = kThigh * sin_deg(static_cast<double>(g.legs[0].upper.a)) +
                         kShank * sin_deg(static_cast<double>(g.legs[0].lower.a));
  const Position pelvis = {0, kAnkle + g.lift + std::max(drop[0], drop[1]),
                           2.0 + (g.pelvis_fixed ? 0 : forward)};
  const Position up = {0, cos_deg(static_cast<double>(g.lean)),
                       -sin_deg(static_cast<double>(g.lean))};
  joints[0] = plus(pelvis, kHead, up);
  joints[1] = plus(pelvis, kTorso, up);
  const Position shoulders = plus(pelvis, kShoulders, up);
  for (int side = 0; side < 2; ++side) {
    const int s = side == 0 ? -1 : 1;
    const Position shoulder = plus(shoulders, kHalfShoulders, {static_cast<double>(s), 0, 0});
    joints[2 + side] = shoulder;
    joints[4 + side] = plus(shoulder, kUpperArm, direction(g.arms[side].upper, s));
    joints[6 + side] = plus(joints[4 + side], kForearm, direction(g.arms[side].lower, s));
    const Position hip = plus(pelvis, kHalfHips, {static_cast<double>(s), 0, 0});
    joints[8 + side] = hip;
    joints[10 + side] = plus(hip, kThigh, direction(g.legs[side].upper, s));
    joints[12 + side] = plus(joints[10 + side], kShank, direction(g.legs[side].lower, s));
  }
  // The turn, to the person's left: x' = x cos t + (z - 2) sin t, z' = 2 - x sin t + (z - 2) cos t.
  const double turn_cos = cos_deg(static_cast<double>(g.turn));
  const double turn_sin = sin_deg(static_cast<double>(g.turn));
  for (Position& joint : joints) {
    const double x = joint[0];
    const double z = joint[2] - 2.0;
    joint[0] = x * turn_cos + z * turn_sin;
    joint[2] = 2.0 - x * turn_sin + z * turn_cos;
  }
  return joints;
}

// Each human motion that docs/motions.md gives: its name, its period and its angles by frame.
struct Person {
  const char* name;
  std::uint64_t period;
  Angles (*angles)(std::uint64_t n);
};
inline const Person kPeople[] = {{"stand", 1, stand_angles},
                                 {"walk", 36, walk_angles},
                                 {"wave", 20, wave_angles},
                                 {"squat", 90, squat_angles},
                                 {"jump", 36, jump_angles}};

}  // namespace expected_body

// The documented human motion of that name, or nullptr.
inline const expected_body::Person* expected_person(const std::string& name) {
  for (const expected_body::Person& person : expected_body::kPeople) {
    if (name == person.name) return &person;
  }
  return nullptr;
}

// The joints of frame n of a documented human motion, in metres.
inline BodyPositions expected_body_frame(const expected_body::Person& person, std::uint64_t n) {
  return expected_body::positions(person.angles(n));
}

#endif
