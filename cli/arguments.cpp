#include "arguments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of text from at, as many as there are: their count.
std::size_t digits_from(const std::string& text, std::size_t at) {
  std::size_t count = 0;
  while (at + count < text.size() && is_digit(text[at + count])) ++count;
  return count;
}

}  // namespace

bool whole_number(const std::string& text, long low, long high, long& value) {
  if (text.empty() || digits_from(text, 0) != text.size()) return false;
  // Accumulated with a stop past high, so that no number of digits can overflow.
  long long n = 0;
  for (const char c : text) {
    n = n * 10 + (c - '0');
    if (n > high) return false;
  }
  if (n < low) return false;
  value = static_cast<long>(n);
  return true;
}

bool decimal_number(const std::string& text, double low, double high, double& value) {
  const std::size_t whole = digits_from(text, 0);
  if (whole == 0) return false;
  if (whole < text.size()) {
    if (text[whole] != '.') return false;
    const std::size_t decimals = digits_from(text, whole + 1);
    if (decimals == 0 || whole + 1 + decimals != text.size()) return false;
  }
  // Only digits and one point are left, which strtod reads alike in the C locale everywhere.
  const double n = std::strtod(text.c_str(), nullptr);
  if (!(n >= low && n <= high)) return false;
  value = n;
  return true;
}

bool ipv4_address(const std::string& text, unsigned char (&bytes)[4]) {
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= text.size() || text[at++] != '.')) return false;
    const std::size_t digits = digits_from(text, at);
    if (digits == 0 || digits > 3 || (digits > 1 && text[at] == '0')) return false;
    int n = 0;
    for (std::size_t i = 0; i < digits; ++i) n = n * 10 + (text[at + i] - '0');
    if (n > 255) return false;
    bytes[part] = static_cast<unsigned char>(n);
    at += digits;
  }
  return at == text.size();
}

std::string number_text(double value) {
  char text[400];
  // 15 significant digits: every bound a help text gives.
  std::snprintf(text, sizeof text, "%.15g", value);
  if (std::strchr(text, 'e') == nullptr) return text;
  // Past what %g writes without an exponent, in fixed point, as a person writes a bound
  // ("0.000001"), the zeros after its last digit dropped.
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  std::snprintf(text, sizeof text, "%.*f", std::max(0, 14 - exponent), value);
  std::string shown = text;
  if (shown.find('.') != std::string::npos) {
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') shown.pop_back();
  }
  return shown;
}

std::string escaped(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    char shown[8];
    if (c == 0) {
      std::snprintf(shown, sizeof shown, "\\0");
    } else if (c == '\n') {
      std::snprintf(shown, sizeof shown, "\\n");
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(shown, sizeof shown, "\\x%02x", c);
    } else if (c == '"' || c == '\\') {
      std::snprintf(shown, sizeof shown, "\\%c", c);
    } else {
      std::snprintf(shown, sizeof shown, "%c", c);
    }
    text += shown;
  }
  return text;
}

std::string quoted(const std::string& text) { return "'" + escaped(text) + "'"; }

std::string quoted_start(const std::string& text) {
  if (text.size() <= kMostShownBytes) return quoted(text);
  return "'" + escaped(text.substr(0, kMostShownBytes)) + "...'";
}

std::string counted(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace cli
