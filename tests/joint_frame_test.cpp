// The wire rules as a client checks them, slot by slot and frame by frame.
#include "joint_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "expected_frame.h"

namespace {

struct SlotCase {
  const char bytes[9];  // 8 bytes and the literal's own terminator
  int bad_byte;         // -1 for a well-formed slot
};

TEST(JointFrame, SlotsWellFormedAndNot) {
  const SlotCase cases[] = {
      // Whole texts, and texts the sender cut to 7 characters.
      {"0.101,\0\0", -1},
      {"13.303,\0", -1},
      {"-1.500,\0", -1},
      {"-0.000,\0", -1},
      {"0.000,\0\0", -1},
      {"nan,\0\0\0\0", -1},
      {"inf,\0\0\0\0", -1},
      {"-inf,\0\0\0", -1},
      {"-nan,\0\0\0", -1},  // a signed NaN, as C libraries write it
      {"100.000\0", -1},
      {"12345.6\0", -1},
      {"-10.101\0", -1},
      {"1234567\0", -1},
      {"100000.\0", -1},
      {"-10000.\0", -1},
      {"-123456\0", -1},
      // What no "%.3f," conversion makes, with the first byte that shows it.
      {"\0\0\0\0\0\0\0\0", 0},  // empty
      {"12345678", 7},          // no zero byte
      {"0.101,\0x", 7},         // a byte after the zeros
      {"0.1\0\0\0\0x", 3},      // ... after the short text, which comes first
      {"x.101,ab", 0},          // no zero byte, and the first byte already wrong
      {"0.101,ab", 6},          // no zero byte, the text goes on after the comma
      {"0.1010,\0", 5},         // four decimals
      {"0.10,\0\0\0", 4},       // two decimals
      {"0.101\0\0\0", 5},       // no comma, and room for it
      {"10.101\0\0", 6},        // ... after 6 characters too: only a 7th is ever cut
      {"1234.5\0\0", 6},        // cut inside the decimals before the 7th character
      {"0.101,0\0", 6},         // more after the comma
      {"00.101,\0", 1},         // leading zero
      {"0123456\0", 1},         // leading zero in a cut text
      {"+0.101,\0", 0},         // plus sign
      {" 0.101,\0", 0},         // space
      {"-.500,\0\0", 1},        // no integer digit
      {"1,000.0\0", 1},         // grouping
      {"1.5e+03\0", 3},         // exponent
      {"-nan\0\0\0\0", 4},      // no comma after a signed NaN
      {"--nan,\0\0", 1},        // two signs
      {"inf\0\0\0\0\0", 3},     // no comma
      {"info,\0\0\0", 3},       //
      {"0.1x1,\0\0", 3},        // letter among the decimals
  };
  for (const SlotCase& c : cases) {
    const stream::SlotCheck check = stream::check_slot(c.bytes);
    EXPECT_EQ(check.bad_byte, c.bad_byte)
        << "slot \"" << stream::escaped_slot(c.bytes) << "\": " << check.reason;
    if (c.bad_byte >= 0) {
      EXPECT_STRNE(check.reason, "");
    }
  }
}

TEST(JointFrame, TextsAndJsonValues) {
  const struct {
    const char bytes[9];
    const char* text;
    const char* json;
  } cases[] = {
      {"0.101,\0\0", "0.101", "0.101"},    {"-0.000,\0", "-0.000", "-0.000"},
      {"12345.6\0", "12345.6", "12345.6"}, {"100000.\0", "100000.", "100000"},
      {"nan,\0\0\0\0", "nan", "null"},     {"-inf,\0\0\0", "-inf", "null"},
      {"0.1x1,\0\0", "0.1x1", "null"},     {"1000000\0", "1000000", "null"},
      {"-123456\0", "-123456", "null"},    {"123456.\0", "123456.", "123456"},
      {"-12345.\0", "-12345.", "-12345"},  {"-nan,\0\0\0", "-nan", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream::slot_text(c.bytes), c.text);
    EXPECT_EQ(stream::json_value(c.bytes), c.json);
  }
}

TEST(JointFrame, FramesAreCheckedWholeAndTheFirstBadSlotNamed) {
  EXPECT_TRUE(stream::check_frame(kFrame).ok);

  const stream::FrameCheck short_frame = stream::check_frame(kFrame.substr(0, 120));
  EXPECT_FALSE(short_frame.ok);
  EXPECT_EQ(short_frame.offset, 120U);

  // left_knee's y is slot 31, bytes 248 to 255; its text is "10.202,".
  std::string frame = kFrame;
  frame[251] = 'x';
  frame[300] = '?';  // a later fault, not the one reported
  const stream::FrameCheck bad = stream::check_frame(frame);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(std::string(stream::kJointNames[bad.joint]), "left_knee");
  EXPECT_EQ(stream::kAxisNames[bad.axis], 'y');
  EXPECT_EQ(bad.offset, 251U);
}

}  // namespace
