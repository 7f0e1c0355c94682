// The OSC side of joint_client apart from the sockets: each slot's float against literal
// bits, the joints a frame sends and leaves out, and the project's own encoder (the Windows
// build's) against liblo's bytes for the same frames.
#include "osc_encoder.h"

#include <gtest/gtest.h>
#include <lo/lo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "case_name.h"
#include "expected_motion.h"
#include "liblo_bundle.h"
#include "osc_frame.h"
#include "osc_target.h"

namespace {

std::uint32_t bits_of(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string slot(const std::string& text) {
  std::string bytes = text;
  bytes.resize(8, '\0');
  return bytes;
}

struct SlotFloat {
  const char* name;
  std::string slot;
  bool readable;
  std::uint32_t bits;  // IEEE single precision, as a receiver gets it
};
PRINT_ROW_AS_ITS_NAME(SlotFloat)

class OscSlotFloat : public ::testing::TestWithParam<SlotFloat> {};

TEST_P(OscSlotFloat, IsTheFloatTheSlotShows) {
  float value = 0;
  ASSERT_EQ(osc::slot_float(GetParam().slot.data(), value), GetParam().readable);
  if (GetParam().readable) {
    EXPECT_EQ(bits_of(value), GetParam().bits);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OscSlotFloat,
    ::testing::Values(SlotFloat{"Small", slot("0.201,"), true, 0x3E4DD2F2},
                      SlotFloat{"Fixed", slot("13.303,"), true, 0x4154D917},
                      SlotFloat{"Negative", slot("-10.101"), true, 0xC1219DB2},
                      SlotFloat{"NegativeZero", slot("-0.000,"), true, 0x80000000},
                      SlotFloat{"CommaCut", slot("100.000"), true, 0x42C80000},
                      SlotFloat{"DecimalsCut", slot("123456."), true, 0x47F12000},
                      SlotFloat{"CutBeforeThePoint", slot("1000000"), true, 0x49742400},
                      SlotFloat{"NegativeCutBeforeThePoint", slot("-123456"), true, 0xC7F12000},
                      SlotFloat{"NaN", slot("nan,"), true, 0x7FC00000},
                      SlotFloat{"NegativeNaN", slot("-nan,"), true, 0xFFC00000},
                      SlotFloat{"Infinity", slot("inf,"), true, 0x7F800000},
                      SlotFloat{"MinusInfinity", slot("-inf,"), true, 0xFF800000},
                      SlotFloat{"Damaged", slot("x.101,"), false, 0},
                      SlotFloat{"OneDecimal", slot("1.5,"), false, 0},
                      SlotFloat{"Empty", slot(""), false, 0},
                      SlotFloat{"Exponent", slot("1e5,"), false, 0},
                      SlotFloat{"Plus", slot("+1.000,"), false, 0},
                      SlotFloat{"ByteAfterTheEnd", std::string("0.101,\0x", 8), false, 0}),
    CaseName());

// The fixed pose, with the first slot of each joint in joints replaced by text.
std::string pose_with(const std::vector<int>& joints, const std::string& text) {
  std::string frame;
  for (int k = 0; k < 14; ++k) {
    for (int axis = 0; axis < 3; ++axis) {
      char value[16];
      std::snprintf(value, sizeof value, "%d.%d0%d,", k, axis + 1, axis + 1);
      frame += slot(value);
    }
  }
  for (const int k : joints) frame.replace(static_cast<std::size_t>(k) * 24, 8, slot(text));
  return frame;
}

TEST(OscFrame, LeavesOutAndCountsTheJointsWithASlotThatShowsNoNumber) {
  const osc::Frame whole = osc::frame_of(pose_with({}, "").data(), 7);
  EXPECT_EQ(whole.number, 7);
  EXPECT_EQ(whole.joint_count, 14);
  EXPECT_EQ(whole.left_out, 0);
  EXPECT_STREQ(whole.joints[13].name, "right_foot");
  EXPECT_EQ(bits_of(whole.joints[13].z), 0x4154D917U);  // 13.303

  const osc::Frame some = osc::frame_of(pose_with({0, 5, 13}, "x.1,").data(), 8);
  EXPECT_EQ(some.left_out, 3);
  ASSERT_EQ(some.joint_count, 11);
  EXPECT_STREQ(some.joints[0].name, "torso");
  EXPECT_STREQ(some.joints[4].name, "left_hand");
  EXPECT_STREQ(some.joints[10].name, "left_foot");

  // A number cut before its point, NaN and the infinities still go.
  const osc::Frame special = osc::frame_of(pose_with({1, 2, 3, 4}, "nan,").data(), 9);
  EXPECT_EQ(special.left_out, 0);
  EXPECT_EQ(special.joint_count, 14);

  std::vector<int> all(14);
  for (int k = 0; k < 14; ++k) all[static_cast<std::size_t>(k)] = k;
  const osc::Frame none = osc::frame_of(pose_with(all, "").data(), 10);
  EXPECT_EQ(none.joint_count, 0);
  EXPECT_EQ(none.left_out, 14);
}

TEST(OscFrame, NumbersWrapAt2To31) {
  const std::string frame = pose_with({}, "");
  EXPECT_EQ(osc::frame_of(frame.data(), 2147483647L).number, 2147483647);
  EXPECT_EQ(osc::frame_of(frame.data(), 2147483648L).number, 0);
  EXPECT_EQ(osc::frame_of(frame.data(), 2147483649L).number, 1);
}

// The bundle liblo makes of frame: the oracle of the project's encoder.
std::string liblo_bytes(const osc::Frame& frame, const std::string& prefix) {
  std::vector<LibloJoint> joints;
  joints.reserve(static_cast<std::size_t>(frame.joint_count));
  for (int i = 0; i < frame.joint_count; ++i) {
    joints.push_back(
        {frame.joints[i].name, frame.joints[i].x, frame.joints[i].y, frame.joints[i].z});
  }
  return liblo_bundle_bytes(joints, frame.number, frame.left_out, prefix);
}

struct Bundle {
  const char* name;
  std::string frame;
  long number;
  std::string prefix;
};
PRINT_ROW_AS_ITS_NAME(Bundle)

class OscEncoder : public ::testing::TestWithParam<Bundle> {};

TEST_P(OscEncoder, MakesLiblosBytes) {
  const Bundle& row = GetParam();
  const osc::Frame frame = osc::frame_of(row.frame.data(), row.number);
  EXPECT_EQ(osc::bundle_bytes(frame, row.prefix), liblo_bytes(frame, row.prefix));
}

// A frame of special texts: NaN of both signs, the infinities, cut numbers, negative zero.
std::string special_frame() {
  const char* texts[] = {"nan,",    "-nan,",   "inf,",    "-inf,",   "1000000",
                         "-123456", "123456.", "-0.000,", "100.000", "-10.101"};
  std::string frame = pose_with({}, "");
  for (std::size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    frame.replace(i * 8, 8, slot(texts[i]));
  }
  return frame;
}

// Prefixes of every length modulo 4, which each pad the address differently.
INSTANTIATE_TEST_SUITE_P(
    Table, OscEncoder,
    ::testing::Values(Bundle{"FixedPose", pose_with({}, ""), 1, ""},
                      Bundle{"Circle", expected_circle_frame(41), 42, ""},
                      Bundle{"SpecialValues", special_frame(), 3, ""},
                      Bundle{"SomeLeftOut", pose_with({0, 7, 13}, "x.1,"), 5, ""},
                      Bundle{"AllLeftOut",
                             pose_with({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, ""), 6, ""},
                      Bundle{"LargestNumber", pose_with({}, ""), 2147483647L, ""},
                      Bundle{"PrefixOf1", pose_with({}, ""), 1, "/a"},
                      Bundle{"PrefixOf2", pose_with({}, ""), 1, "/ab"},
                      Bundle{"PrefixOf3", pose_with({}, ""), 1, "/abc"},
                      Bundle{"PrefixOf4", pose_with({}, ""), 1, "/abcd"},
                      Bundle{"PrefixOfParts", special_frame(), 9, "/body/left_side"}),
    CaseName());

TEST(OscTarget, ReadsHostAndPort) {
  osc::Target target;
  ASSERT_TRUE(osc::parse_target("127.0.0.1:9000", target));
  EXPECT_EQ(target.host, "127.0.0.1");
  EXPECT_EQ(target.port, 9000);
  ASSERT_TRUE(osc::parse_target("localhost:1", target));
  EXPECT_EQ(target.host, "localhost");
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", ":9000",
                          "127.0.0.1:+9", "127.0.0.1:9 ", "127.0.0.1:0x10"}) {
    EXPECT_FALSE(osc::parse_target(bad, target)) << bad;
  }
}

TEST(OscTarget, TakesAPrefixOfAddressParts) {
  for (const char* good : {"", "/body", "/a", "/body/left", "/tracker_1/body-2.x"}) {
    EXPECT_TRUE(osc::valid_prefix(good)) << good;
  }
  for (const char* bad : {"body", "/", "/body/", "//body", "/a//b", "/a b", "/a#", "/a*", "/a,b",
                          "/a?", "/a[1]", "/{a}", "/a\tb", "/caf\xc3\xa9"}) {
    EXPECT_FALSE(osc::valid_prefix(bad)) << bad;
  }
  EXPECT_TRUE(osc::valid_prefix("/" + std::string(osc::kLongestPrefix - 1, 'a')));
  EXPECT_FALSE(osc::valid_prefix("/" + std::string(osc::kLongestPrefix, 'a')));
}

}  // namespace
