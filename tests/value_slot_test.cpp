// The slot text of a float, against the wire examples, against std::to_chars and against the
// C library's printf.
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
#include "printf_slot.h"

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

// A failing value by its bits, which say exactly which float it is.
std::uint32_t bits_of(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Adds value and the `reach` floats on each side of it.
void add_around(float value, int reach, std::vector<float>& values) {
  float below = value;
  float above = value;
  values.push_back(value);
  for (int i = 0; i < reach; ++i) {
    below = std::nextafter(below, -INFINITY);
    above = std::nextafter(above, INFINITY);
    values.push_back(below);
    values.push_back(above);
  }
}

// Where a formatter from the bits would go wrong: every exponent, the ties of rounding to
// thousandths and their neighbours, the decimal halves that are no ties, the values where the
// text grows by a character or starts to be cut, and those that just round to zero.
std::vector<float> hard_values() {
  std::mt19937 random(20261219);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a failure must repeat
  std::vector<float> values;
  std::uniform_int_distribution<std::uint32_t> mantissa(0, 0x7FFFFFU);
  for (std::uint32_t sign = 0; sign <= 1; ++sign) {
    for (std::uint32_t exponent = 0; exponent <= 0xFFU; ++exponent) {
      // Subnormals, zero, infinity and NaNs of every payload among them.
      const std::uint32_t high = sign << 31 | exponent << 23;
      for (const std::uint32_t edge :
           {0U, 1U, 2U, 3U, 0x3FFFFFU, 0x400000U, 0x400001U, 0x7FFFFEU, 0x7FFFFFU}) {
        values.push_back(from_bits(high | edge));
      }
      for (int i = 0; i < 256; ++i) values.push_back(from_bits(high | mantissa(random)));
    }
  }
  for (const float sign : {1.0F, -1.0F}) {
    // Ties are the odd multiples of 1/16, which floats hold up to 2^20: in every binade its
    // first and last ones, and others at random, each with its neighbours.
    for (int binade = -4; binade < 20; ++binade) {
      const std::int32_t low = std::int32_t{1} << (binade + 4);  // in sixteenths
      const std::int32_t first = low | 1;
      const std::int32_t last = 2 * low - 1;
      std::uniform_int_distribution<std::int32_t> inside(first / 2, last / 2);
      std::vector<std::int32_t> ties;
      for (std::int32_t k = 0; k < 64 && first + 2 * k <= last; ++k) {
        ties.push_back(first + 2 * k);
        ties.push_back(last - 2 * k);
      }
      for (int i = 0; i < 2048; ++i) ties.push_back(2 * inside(random) + 1);
      for (const std::int32_t tie : ties)
        add_around(sign * static_cast<float>(tie) / 16, 1, values);
    }
    // A decimal half, q + 0.5 thousandths, is never a float: the floats nearest to it.
    for (int decade = -3; decade <= 7; ++decade) {
      std::uniform_real_distribution<double> in_decade(std::pow(10.0, decade - 1),
                                                       std::pow(10.0, decade));
      for (int i = 0; i < 4000; ++i) {
        const double half = (std::floor(in_decade(random) * 1000) + 0.5) / 1000;
        add_around(sign * static_cast<float>(half), 2, values);
      }
    }
    // Where 9.9995 becomes "10.000,", 99999.9995 is cut, and so on; then powers of ten whose
    // every digit a slot shows; and the edge of rounding to zero.
    for (int power = 0; power <= 7; ++power) {
      add_around(sign * static_cast<float>(std::pow(10.0, power) - 0.0005), 64, values);
      add_around(sign * static_cast<float>(std::pow(10.0, power)), 64, values);
    }
    for (int power = 8; power <= 38; ++power) {
      add_around(sign * static_cast<float>(std::pow(10.0, power)), 2, values);
    }
    add_around(sign * 0.0005F, 512, values);
  }
  return values;
}

// A slot as C-style text, every byte visible, so a failing one can be read.
std::string shown(const std::string& slot) { return stream::escaped_slot(slot.data()); }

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

std::string thousandths_slot_of(long thousandths) {
  char Buffer[8];
  std::memset(Buffer, 0x55, sizeof Buffer);
  format_thousandths_slot(thousandths, Buffer);
  return {Buffer, sizeof Buffer};
}

// Whole thousandths, as the motions make them, have the slot of the float nearest them, and
// no floating-point step on the way.
TEST(ThousandthsSlot, IsTheSlotOfTheNearestFloat) {
  const struct {
    long thousandths;
    const char slot[9];
  } examples[] = {{0, "0.000,\0\0"},      {-1, "-0.001,\0"},       {101, "0.101,\0\0"},
                  {1634, "1.634,\0\0"},   {-227, "-0.227,\0"},     {10101, "10.101,\0"},
                  {-10101, "-10.101\0"},  {100000, "100.000\0"},   {1234567, "1234.56\0"},
                  {-100000, "-100.00\0"}, {16383999, "16383.9\0"}, {-16383999, "-16383.\0"}};
  for (const auto& e : examples) {
    EXPECT_EQ(shown(thousandths_slot_of(e.thousandths)), shown(std::string(e.slot, 8)))
        << e.thousandths;
  }
  int mismatches = 0;
  int checked = 0;
  // Every one within 1000 m of zero, then a sample to the end of the range.
  for (long t = -16383999; t <= 16383999; t += (t >= -1000000 && t < 1000000) ? 1 : 997) {
    ++checked;
    const std::string want = expected_slot(static_cast<float>(static_cast<double>(t) / 1000));
    const std::string got = thousandths_slot_of(t);
    if (got != want && ++mismatches <= 10) {
      ADD_FAILURE() << t << ": got " << shown(got) << ", want " << shown(want);
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << checked;
}

// The formatter writes the slot from the bits without printf: it must agree with printf's
// slot to the byte, on the values where a formatter of its kind would slip.
TEST(ValueSlot, AgreesWithPrintfWhereRoundingAndCuttingAreHard) {
  const std::vector<float> values = hard_values();
  int mismatches = 0;
  for (const float value : values) {
    char Buffer[8];
    printf_slot(value, Buffer);
    const std::string got = slot_of(value);
    const std::string want(Buffer, sizeof Buffer);
    if (got != want && ++mismatches <= 10) {
      ADD_FAILURE() << "bits " << std::hex << bits_of(value) << std::dec << " (" << value
                    << "): got " << shown(got) << ", printf " << shown(want);
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << values.size() << " values";
}

}  // namespace
