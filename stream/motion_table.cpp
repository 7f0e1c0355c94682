// The motion table: every built-in motion, one entry each, and the angles of a person's. A
// motion added here is known to joint_player --motion, --help and --list-motions, to
// joint_client --check --motion and to the scripts and tests that read the list.
#include "body_motion.h"

namespace stream {

namespace {

// Relaxed: arms hanging a little out from the body with the elbows a little bent, legs
// straight and a little in towards each other, as the hips are wider than the stance.
constexpr Limb kHangingArm = {constant(0), constant(6), constant(12), constant(4), 0};
constexpr Limb kStandingLeg = {constant(0), constant(-6), constant(0), constant(-2), 0};

constexpr BodyMotion kStand = {
    false,       constant(0), {kHangingArm, kHangingArm}, {kStandingLeg, kStandingLeg},
    constant(0), constant(0)};

// One stride a period, as on a treadmill: each thigh and knee follow a normal gait's angles
// (two and three harmonics), the right leg half a stride behind the left, each arm swinging
// with the opposite leg.
constexpr Curve kWalkThigh = {7, {{18, 1, 90}, {4, 2, -130}, {}}};
constexpr Curve kWalkKnee = {22, {{19, 1, -161}, {13, 2, -54}, {3, 3, -36}}};
constexpr Limb walking_leg(int phase) {
  return {kWalkThigh, constant(-6), kWalkKnee, constant(-2), phase};
}
constexpr Limb walking_arm(int phase) {
  return {swing(4, 16, 90), constant(6), swing(12, 8, 90), constant(4), phase};
}
constexpr BodyMotion kWalk = {true,
                              constant(0),
                              {walking_arm(180), walking_arm(0)},
                              {walking_leg(0), walking_leg(180)},
                              constant(0),
                              constant(0)};

// The right upper arm raised out to the side above the shoulder, the forearm rocking from
// 25 degrees outward of upright to 10 degrees over it, one wave a period.
constexpr Limb kWavingArm = {constant(15), constant(115), constant(0), swing(165, 25, 0), 0};
constexpr BodyMotion kWave = {
    false,       constant(0), {kHangingArm, kWavingArm}, {kStandingLeg, kStandingLeg},
    constant(0), constant(0)};

// Down and up in a period, feet planted hip-width apart: the thighs to 80 degrees, the knees
// bent by up to 116, the trunk leaning to 44, the straight arms raised to 80 in front.
constexpr Curve deep(int most) { return swing(most / 2, most / 2, -90); }
constexpr Limb kSquattingLeg = {deep(80), constant(0), deep(116), constant(0), 0};
constexpr Limb kReachingArm = {deep(80), constant(6), constant(0), constant(6), 0};
constexpr BodyMotion kSquat = {
    false,       deep(44),   {kReachingArm, kReachingArm}, {kSquattingLeg, kSquattingLeg},
    constant(0), constant(0)};

// Jumping in place, again and again: from the bottom of a crouch (frame 0) the legs push up
// and the arms swing forward from behind, the body is in the air for a third of the period,
// 0.2 m up at the top, and lands into the next crouch. The legs and the trunk bend by their
// deepest angle (a multiple of 8) times ((1 + cos p) / 2)^2, which is 0 through the flight;
// the lift is a sine's cap, close to the parabola of a flight.
constexpr Curve crouch(int most) {
  return Curve{most * 3 / 8, {{most / 2, 1, 90}, {most / 8, 2, 90}, {}}};
}
constexpr Limb kJumpingLeg = {crouch(48), constant(0), crouch(80), constant(0), 0};
constexpr Limb kSwingingArm = {swing(50, 90, -90), constant(6), constant(10), constant(4), 0};
constexpr BodyMotion kJump = {false,
                              crouch(32),
                              {kSwingingArm, kSwingingArm},
                              {kJumpingLeg, kJumpingLeg},
                              swing(-200, 400, -90),
                              constant(0)};

}  // namespace

const std::vector<Motion>& motions() {
  static const std::vector<Motion> table{
      {"circle", 360,
       "each joint on a circle of radius 0.1 around its fixed\n"
       "place in x and y",
       true, circling_places, nullptr},
      {"stand", 1,
       "a person 1.75 m tall standing still, relaxed, facing the\n"
       "sensor 2 m away, in metres, y up",
       true, body_pose, &kStand},
      {"walk", 36, "that person walking on the spot", true, body_pose, &kWalk},
      {"wave", 20, "standing, waving the right hand above the shoulder", true, body_pose, &kWave},
      {"squat", 90, "squatting down and up again", true, body_pose, &kSquat},
      {"jump", 36, "jumping in place, 0.2 m high", true, body_pose, &kJump},
  };
  return table;
}

const Motion& fixed_pose() {
  static const Motion fixed{"fixed", 1, "", true, still_places, nullptr};
  return fixed;
}

}  // namespace stream
