// The human motions' arithmetic. Each frame gives the pelvis, a forward lean of the trunk and
// two angles for each bone of the limbs, in whole degrees, and the whole body's lift and turn;
// each joint is then the pelvis plus a sum of bone lengths times sines and cosines from a
// table of millionths, turned by the same table. The sums are exact in 64 bits, in units of
// 10^-12 mm (the turn's products rounded to that unit), and each coordinate is rounded to the
// millimetre once, so a coordinate is within 0.0005 m of its exact value and a bone's length
// within 0.0011 m of its own.
#include "body_motion.h"

namespace stream {

namespace {

// The skeleton in millimetres, for a height H of 1750 mm, from the segment lengths as
// fractions of body height in D. A. Winter, Biomechanics and Motor Control of Human Movement,
// 4th ed. (Wiley, 2009), figure 4.1, after R. Drillis and R. Contini (1966), each rounded to
// the millimetre, halves up.
constexpr long kAnkleHeight = 68;        // 0.039 H: ankle above the floor
constexpr long kShank = 431;             // 0.246 H: knee to ankle
constexpr long kThigh = 429;             // 0.245 H: hip to knee; ankle + shank + thigh = 0.530 H
constexpr long kHalfHipWidth = 167;      // 0.191 H / 2: hip joint from the body's middle
constexpr long kTorsoAbovePelvis = 252;  // (0.818 H - 0.530 H) / 2: halfway to the shoulders
constexpr long kShouldersAbovePelvis = 504;  // 0.818 H - 0.530 H: shoulder height above the hips
constexpr long kHeadAbovePelvis = 709;  // (0.870 H + 1.000 H) / 2 - 0.530 H: chin to crown's middle
constexpr long kHalfShoulderWidth = 227;  // 0.259 H / 2: shoulder joint from the body's middle
constexpr long kUpperArm = 326;           // 0.186 H: shoulder to elbow
constexpr long kForearm = 256;            // 0.146 H: elbow to wrist
constexpr long kDistance = 2000;          // the sensor to the pelvis, or to the planted ankles

using Fine = std::int64_t;          // a coordinate in units of 10^-12 mm
constexpr Fine kMillion = 1000000;  // the sine table's unit
constexpr Fine kMillimetre = kMillion * kMillion;

// round(10^6 * sin(d degrees)) for d = 0 to 90. No exact value lies within 0.00026 of a
// rounding tie, so any maths library gives this table; it is written out all the same, so
// that no build depends on one.
constexpr Fine kQuarterSine[91] = {
    0,      17452,  34899,  52336,  69756,  87156,  104528, 121869, 139173, 156434, 173648, 190809,
    207912, 224951, 241922, 258819, 275637, 292372, 309017, 325568, 342020, 358368, 374607, 390731,
    406737, 422618, 438371, 453990, 469472, 484810, 500000, 515038, 529919, 544639, 559193, 573576,
    587785, 601815, 615661, 629320, 642788, 656059, 669131, 681998, 694658, 707107, 719340, 731354,
    743145, 754710, 766044, 777146, 788011, 798636, 809017, 819152, 829038, 838671, 848048, 857167,
    866025, 874620, 882948, 891007, 898794, 906308, 913545, 920505, 927184, 933580, 939693, 945519,
    951057, 956305, 961262, 965926, 970296, 974370, 978148, 981627, 984808, 987688, 990268, 992546,
    994522, 996195, 997564, 998630, 999391, 999848, 1000000};

// 10^6 * sin(degrees), for any whole number of degrees, from the quarter by symmetry.
Fine sine(int degrees) {
  const int d = (degrees % 360 + 360) % 360;
  if (d <= 90) return kQuarterSine[d];
  if (d <= 180) return kQuarterSine[180 - d];
  if (d <= 270) return -kQuarterSine[d - 180];
  return -kQuarterSine[360 - d];
}

Fine cosine(int degrees) { return sine(degrees + 90); }

// value / unit to the nearest whole number, halves away from zero.
Fine rounded(Fine value, Fine unit) {
  return value >= 0 ? (value + unit / 2) / unit : -((unit / 2 - value) / unit);
}

// A curve's value in frame phase p.
int at_phase(const Curve& curve, int phase) {
  Fine sum = curve.mean * kMillion;
  for (const Harmonic& h : curve.harmonics) sum += h.amplitude * sine(h.multiple * phase + h.shift);
  return static_cast<int>(rounded(sum, kMillion));
}

struct Point {
  Fine x = 0;
  Fine y = 0;
  Fine z = 0;
};

// A bone's angles in a frame: its flexion a and abduction b.
struct Direction {
  int a = 0;
  int b = 0;
};

// The end of a bone of length from start, pointing at (side * sin b * cos a, -cos b * cos a,
// -sin a): down at no angle, forward (towards the sensor, -z) by a, outward by b, side +1 for
// the person's right (+x) and -1 for the left.
Point along(const Point& start, long length, Direction d, int side) {
  return {start.x + side * length * sine(d.b) * cosine(d.a),
          start.y - length * cosine(d.b) * cosine(d.a), start.z - length * sine(d.a) * kMillion};
}

// A limb's two bones in frame phase p.
struct LimbPose {
  Direction upper;
  Direction lower;
};

LimbPose limb_pose(const Limb& limb, int phase, int bend_sign) {
  const int p = phase + limb.phase;
  const int a = at_phase(limb.flexion, p);
  return {{a, at_phase(limb.abduction, p)},
          {a + bend_sign * at_phase(limb.bend, p), at_phase(limb.lower_abduction, p)}};
}

// How far a leg reaches down, and forward, from its hip.
Fine leg_drop(const LimbPose& leg) {
  return kThigh * cosine(leg.upper.b) * cosine(leg.upper.a) +
         kShank * cosine(leg.lower.b) * cosine(leg.lower.a);
}
Fine leg_reach(const LimbPose& leg) {
  return (kThigh * sine(leg.upper.a) + kShank * sine(leg.lower.a)) * kMillion;
}

// value * table / 10^6, a table value's share of value, rounded to the unit, halves away
// from zero: value is split at 10^6 so that no product passes 64 bits.
Fine share(Fine value, Fine table) {
  return value / kMillion * table + rounded(value % kMillion * table, kMillion);
}

// A point of the body turned by degrees to the body's left (anticlockwise seen from above),
// about the vertical through x = 0, z = kDistance.
Point turned(const Point& p, int degrees) {
  const Fine c = cosine(degrees);
  const Fine s = sine(degrees);
  const Fine centre = kDistance * kMillimetre;
  const Fine z = p.z - centre;
  return {share(p.x, c) + share(z, s), p.y, centre - share(p.x, s) + share(z, c)};
}

void put(Pose& pose, int joint, const Point& p) {
  pose.thousandths[joint][0] = static_cast<long>(rounded(p.x, kMillimetre));
  pose.thousandths[joint][1] = static_cast<long>(rounded(p.y, kMillimetre));
  pose.thousandths[joint][2] = static_cast<long>(rounded(p.z, kMillimetre));
}

// The joints' indices in frame order.
enum Joint {
  kHead,
  kTorso,
  kShoulder,  // left, then right: kShoulder + 1
  kElbow = 4,
  kHand = 6,
  kHip = 8,
  kKnee = 10,
  kFoot = 12,
};

}  // namespace

Pose body_pose(const Motion& motion, std::uint64_t n) {
  const BodyMotion& m = *motion.body;
  const int phase = static_cast<int>(n) * (360 / motion.period);
  LimbPose arms[2];
  LimbPose legs[2];
  for (int side = 0; side < 2; ++side) {
    arms[side] = limb_pose(m.arms[side], phase, 1);
    legs[side] = limb_pose(m.legs[side], phase, -1);
  }

  // The lower ankle stands kAnkleHeight above the floor, and the lift above that; the pelvis
  // is over the left ankle, which stays at kDistance, unless the body walks.
  const Fine drop = leg_drop(legs[0]) > leg_drop(legs[1]) ? leg_drop(legs[0]) : leg_drop(legs[1]);
  const int lift = at_phase(m.lift, phase);
  Point pelvis{0, (kAnkleHeight + (lift > 0 ? lift : 0)) * kMillimetre + drop,
               kDistance * kMillimetre};
  if (!m.walks) pelvis.z += leg_reach(legs[0]);

  const int lean = at_phase(m.lean, phase);
  const Direction up{180 - lean, 0};  // a bone pointing up, leaning forward by lean
  Point joints[kJointCount];
  joints[kHead] = along(pelvis, kHeadAbovePelvis, up, 1);
  joints[kTorso] = along(pelvis, kTorsoAbovePelvis, up, 1);
  const Point shoulders = along(pelvis, kShouldersAbovePelvis, up, 1);
  for (int side = 0; side < 2; ++side) {
    const int sign = side == 0 ? -1 : 1;
    const Point shoulder{shoulders.x + sign * kHalfShoulderWidth * kMillimetre, shoulders.y,
                         shoulders.z};
    joints[kShoulder + side] = shoulder;
    joints[kElbow + side] = along(shoulder, kUpperArm, arms[side].upper, sign);
    joints[kHand + side] = along(joints[kElbow + side], kForearm, arms[side].lower, sign);
    const Point hip{pelvis.x + sign * kHalfHipWidth * kMillimetre, pelvis.y, pelvis.z};
    joints[kHip + side] = hip;
    joints[kKnee + side] = along(hip, kThigh, legs[side].upper, sign);
    joints[kFoot + side] = along(joints[kKnee + side], kShank, legs[side].lower, sign);
  }

  const int turn = at_phase(m.turn, phase);
  Pose pose{};
  for (int joint = 0; joint < kJointCount; ++joint) put(pose, joint, turned(joints[joint], turn));
  return pose;
}

}  // namespace stream
