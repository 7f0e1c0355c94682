#include "value_grade.h"

#include <cstdio>
#include <cstdlib>

namespace grade {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A number as its sign and decimal digits, the point after `point` of them (it may lie
// beyond them, or before them when negative).
struct Decimal {
  bool negative = false;
  std::string digits;
  long point = 0;
};

// Reads a decimal number in C's notation (digits, a point, an exponent), exactly.
bool read_decimal(const std::string& text, Decimal& out) {
  std::size_t i = 0;
  out = Decimal{};
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) out.negative = text[i++] == '-';
  bool any = false;
  bool after_point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      out.digits += text[i];
      if (!after_point) ++out.point;
      any = true;
    } else if (text[i] == '.' && !after_point) {
      after_point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative_exponent = text[i++] == '-';
    if (i == text.size()) return false;
    long exponent = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Far past any slot's size: the value is then no slot's, whatever its digits.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    out.point += negative_exponent ? -exponent : exponent;
  }
  return i == text.size();
}

// Whether text is a hexadecimal floating-point number as strtod reads it ("0x1.8p1").
bool is_hex_float(const std::string& text) {
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (text.compare(i, 2, "0x") != 0 && text.compare(i, 2, "0X") != 0) return false;
  i += 2;
  bool any = false;
  while (i < text.size() && is_hex(text[i])) ++i, any = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_hex(text[i])) ++i, any = true;
  }
  if (!any) return false;
  if (i < text.size() && (text[i] == 'p' || text[i] == 'P')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t first = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == first) return false;
  }
  return i == text.size();
}

// The digits of d rounded half to even to `decimals` places: the whole number of units of
// 10^-decimals, without leading zeros ("" for zero).
std::string rounded(const Decimal& d, long decimals) {
  const long keep = d.point + decimals;  // digits kept from the start
  std::string kept;
  std::string rest;
  if (keep <= 0) {
    rest = std::string(static_cast<std::size_t>(-keep), '0') + d.digits;
  } else if (static_cast<std::size_t>(keep) >= d.digits.size()) {
    kept = d.digits + std::string(static_cast<std::size_t>(keep) - d.digits.size(), '0');
  } else {
    kept = d.digits.substr(0, static_cast<std::size_t>(keep));
    rest = d.digits.substr(static_cast<std::size_t>(keep));
  }
  bool up = false;
  if (!rest.empty() && rest[0] >= '5') {
    const bool tie = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
    up = !tie || (!kept.empty() && (kept.back() - '0') % 2 == 1);
  }
  if (up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[i - 1];
    }
  }
  const std::size_t first = kept.find_first_not_of('0');
  return first == std::string::npos ? "" : kept.substr(first);
}

bool numeric_match(const std::string& printed, const std::string& slot_text) {
  // The slot's own text is the usual case, and stands for itself.
  if (printed == slot_text) return true;
  const std::string word = lowered(printed);
  const std::string unsigned_word =
      word.empty() || (word[0] != '-' && word[0] != '+') ? word : word.substr(1);
  if (slot_text == "nan" || slot_text == "-nan") return unsigned_word == "nan";
  const bool infinite = unsigned_word == "inf" || unsigned_word == "infinity";
  if (slot_text == "inf") return infinite && word[0] != '-';
  if (slot_text == "-inf") return infinite && word[0] == '-';

  Decimal expected;
  if (!read_decimal(slot_text, expected)) return false;
  const std::size_t point = slot_text.find('.');
  const long decimals =
      point == std::string::npos ? 0 : static_cast<long>(slot_text.size() - point - 1);
  Decimal value;
  if (is_hex_float(printed)) {
    // A binary number has a finite decimal expansion, which printf writes exactly.
    std::string text(1600, '\0');
    const int size =
        std::snprintf(text.data(), text.size(), "%.1100f", std::strtod(printed.c_str(), nullptr));
    if (size <= 0 || !read_decimal(text.substr(0, static_cast<std::size_t>(size)), value)) {
      return false;
    }
  } else if (!read_decimal(printed, value)) {
    return false;
  }
  const std::string got = rounded(value, decimals);
  const std::string want = rounded(expected, decimals);
  // Zero has no sign: -0 equals 0.
  return got == want && (got.empty() || value.negative == expected.negative);
}

}  // namespace

bool value_matches(const std::string& printed, const std::string& slot_text, bool strict) {
  if (strict) return printed == slot_text;
  return numeric_match(printed, slot_text);
}

}  // namespace grade
