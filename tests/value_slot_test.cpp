// The slot text of a float, against the wire examples and against std::to_chars.
#include "value_slot.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "joint_frame.h"

namespace {

std::string slot_of(float value) {
  char Buffer[8];
  std::memset(Buffer, 0x55, sizeof Buffer);  // so a byte left unwritten shows
  format_value_slot(value, Buffer);
  return {Buffer, sizeof Buffer};
}

// An independent reading of the rules: fixed with three decimals on the widened double,
// a comma, the first 7 characters, zero bytes after; every NaN is "nan,".
std::string expected_slot(float value) {
  std::string text = "nan,";
  if (!std::isnan(value)) {
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                      std::chars_format::fixed, 3);
    text = std::string(digits, result.ptr) + ",";
  }
  text.resize(7);
  text.resize(8, '\0');
  return text;
}

float from_bits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A slot as C-style text, every byte visible, so a failing one can be read.
std::string shown(const std::string& slot) { return escaped_slot(slot.data()); }

TEST(ValueSlot, WireExamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    const char slot[9];  // 8 bytes and the literal's own terminator
  } examples[] = {
      {0.101F, "0.101,\0\0"},   {13.303F, "13.303,\0"},    {-1.5F, "-1.500,\0"},
      {100.0F, "100.000\0"},    {12345.678F, "12345.6\0"}, {-10.101F, "-10.101\0"},
      {-0.0F, "-0.000,\0"},     {-0.0001F, "-0.000,\0"},   {0.0F, "0.000,\0\0"},
      {nan, "nan,\0\0\0\0"},    {-nan, "nan,\0\0\0\0"},    {inf, "inf,\0\0\0\0"},
      {-inf, "-inf,\0\0\0"},    {0.9996F, "1.000,\0\0"},   {9.9996F, "10.000,\0"},
      {0.0625F, "0.062,\0\0"},  {0.1875F, "0.188,\0\0"},   {-0.0625F, "-0.062,\0"},
      {1.0005F, "1.000,\0\0"},  {1e-45F, "0.000,\0\0"},    {3.4028235e38F, "3402823\0"},
      {999.9999F, "1000.00\0"}, {-99.9999F, "-100.00\0"},  {from_bits(0xFFC00001U), "nan,\0\0\0\0"},
  };
  for (const auto& e : examples) {
    EXPECT_EQ(shown(slot_of(e.value)), shown(std::string(e.slot, 8))) << "value " << e.value;
  }
}

TEST(ValueSlot, AgreesWithAnIndependentFormatterEverywhere) {
  std::vector<float> values;
  // Every multiple of 1/16 in [-4096, 4096]: all the exact ties, and their neighbours.
  for (int sixteenths = -65536; sixteenths <= 65536; ++sixteenths) {
    const float tie = static_cast<float>(sixteenths) / 16.0F;
    values.push_back(tie);
    values.push_back(std::nextafter(tie, -INFINITY));
    values.push_back(std::nextafter(tie, INFINITY));
  }
  std::mt19937 random(20261218);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a failure must repeat
  // Any bit pattern: huge, tiny, subnormal, infinite and NaN values alike.
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 300000; ++i) values.push_back(from_bits(bits(random)));
  // Where joint positions live, and where texts are about 7 characters long.
  std::uniform_real_distribution<float> near(-20000.0F, 20000.0F);
  for (int i = 0; i < 300000; ++i) values.push_back(near(random));

  int mismatches = 0;
  for (const float value : values) {
    const std::string got = slot_of(value);
    const std::string want = expected_slot(value);
    if (got != want && ++mismatches <= 10) {
      ADD_FAILURE() << "value " << value << ": got " << shown(got) << ", want " << shown(want);
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << values.size() << " values";
}

}  // namespace
