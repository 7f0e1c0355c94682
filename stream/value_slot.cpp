// The "%.3f," text worked out from the float's bits in integer arithmetic: a float is
// m * 2^e with a 24-bit m, so its value in thousandths is m * 1000 / 2^-e, exact in 64 bits,
// and printf's digits are that quotient rounded half to even. No printf, no locale, and the
// same bytes wherever the program runs.
#include "value_slot.h"

#include <cstdint>
#include <cstring>

namespace {

// The text before it is cut: a sign, at most 20 digits, the point, three decimals, the comma.
struct Text {
  char chars[48];
  int size = 0;

  void add(char c) { chars[size++] = c; }
  void add(const char* s) {
    while (*s != '\0') add(*s++);
  }
  // The decimal digits of n, with no leading zero; "0" for 0.
  void add_digits(std::uint64_t n) {
    char reversed[20];
    int count = 0;
    do {
      reversed[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (count > 0) add(reversed[--count]);
  }
  // n / 1000 with exactly three decimals.
  void add_thousandths(std::uint64_t n) {
    add_digits(n / 1000);
    add('.');
    const auto decimals = static_cast<unsigned>(n % 1000);
    add(static_cast<char>('0' + decimals / 100));
    add(static_cast<char>('0' + decimals / 10 % 10));
    add(static_cast<char>('0' + decimals % 10));
  }
};

// The value m * 2^shift (shift 40 to 104) has at least 19 digits and may not fit in 64 bits.
// A slot keeps 7 of them at the most: those of the value with its last digits dropped until
// it fits.
std::uint64_t leading_part(std::uint32_t m, int shift) {
  std::uint32_t limbs[4] = {0, 0, 0, 0};  // little-endian, 32 bits each
  const std::uint64_t placed = static_cast<std::uint64_t>(m) << (shift % 32);
  limbs[shift / 32] = static_cast<std::uint32_t>(placed);
  if (shift / 32 < 3) limbs[shift / 32 + 1] = static_cast<std::uint32_t>(placed >> 32);
  while (limbs[3] != 0 || limbs[2] != 0) {
    std::uint64_t rest = 0;
    for (int i = 3; i >= 0; --i) {
      const std::uint64_t part = (rest << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(part / 10);
      rest = part % 10;
    }
  }
  return (static_cast<std::uint64_t>(limbs[1]) << 32) | limbs[0];
}

// The magnitude m * 2^e, as the digits of printf's "%.3f".
void add_magnitude(std::uint32_t m, int e, Text& text) {
  if (e >= 40) {
    text.add_digits(leading_part(m, e));
    return;  // the 7 characters kept are all digits
  }
  if (e >= 0) {
    text.add_digits(static_cast<std::uint64_t>(m) << e);
    text.add(".000");
    return;
  }
  // m * 1000 < 2^34: from a shift of 35 on it is below half a thousandth, so 0.000.
  const int shift = -e;
  std::uint64_t thousandths = 0;
  if (shift < 35) {
    const std::uint64_t scaled = static_cast<std::uint64_t>(m) * 1000;
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    const std::uint64_t rest = scaled & ((half << 1) - 1);
    thousandths = scaled >> shift;
    if (rest > half || (rest == half && (thousandths & 1) != 0)) ++thousandths;
  }
  text.add_thousandths(thousandths);
}

// The slot of a whole text: its first 7 characters, then zero bytes.
void fill_slot(const Text& text, char (&slot)[8]) {
  const int kept = text.size < 7 ? text.size : 7;
  std::memset(slot, 0, sizeof slot);
  std::memcpy(slot, text.chars, static_cast<std::size_t>(kept));
}

}  // namespace

void format_value_slot(float value, char (&slot)[8]) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const auto exponent = static_cast<int>((bits >> 23) & 0xFFU);
  const std::uint32_t fraction = bits & 0x7FFFFFU;

  Text text;
  if (exponent == 0xFF && fraction != 0) {
    text.add("nan");  // whatever the sign bit; C libraries would write "-nan"
  } else {
    if (negative) text.add('-');
    if (exponent == 0xFF) {
      text.add("inf");
    } else if (exponent == 0) {
      add_magnitude(fraction, -149, text);  // subnormal, or zero
    } else {
      add_magnitude(fraction | 0x800000U, exponent - 150, text);
    }
  }
  text.add(',');
  // A longer text keeps its first 7 characters, and a zero byte always follows.
  fill_slot(text, slot);
}

void format_thousandths_slot(long thousandths, char (&slot)[8]) {
  Text text;
  if (thousandths < 0) text.add('-');
  const std::uint64_t magnitude = thousandths < 0 ? 0 - static_cast<std::uint64_t>(thousandths)
                                                  : static_cast<std::uint64_t>(thousandths);
  text.add_thousandths(magnitude);
  text.add(',');
  fill_slot(text, slot);
}
