#include "report_text.h"

#include <cstdio>

namespace grade {

namespace {

constexpr std::size_t kLastLines = 20;

// The length of the UTF-8 sequence at text[at] and its code point, or 0 if no well-formed
// sequence starts there (an overlong form, a surrogate or a value past U+10FFFF included).
std::size_t utf8_at(const std::string& text, std::size_t at, unsigned long& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char first = byte(0);
  std::size_t length = 0;
  unsigned long least = 0;
  if (first < 0x80) {
    code = first;
    return 1;
  }
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    code = first & 0x1FU;
    least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code = first & 0x0FU;
    least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code = first & 0x07U;
    least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0U) != 0x80) return 0;
    code = (code << 6U) | (byte(i) & 0x3FU);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool xml_allows(unsigned long code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// What an HTML parser takes without an error: no control but the spaces, no noncharacter.
bool html_allows(unsigned long code) {
  const bool control = code >= 0x7F && code <= 0x9F;
  const bool noncharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFEU) == 0xFFFEU;
  return xml_allows(code) && !control && !noncharacter;
}

// bytes with every character allows lets through kept, and every other byte as \xNN.
std::string shown(const std::string& bytes, bool (*allows)(unsigned long)) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    unsigned long code = 0;
    const std::size_t length = utf8_at(bytes, at, code);
    if (length > 0 && allows(code)) {
      text.append(bytes, at, length);
      at += length;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(bytes[at]));
    text += escaped;
    ++at;
  }
  return text;
}

}  // namespace

std::vector<std::string> last_lines(const std::string& err) {
  std::vector<std::string> lines;
  if (err.empty()) return lines;
  std::size_t end = err.size();
  if (err[end - 1] == '\n') --end;
  for (;;) {
    const std::size_t start = end == 0 ? std::string::npos : err.rfind('\n', end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    std::string line = err.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.insert(lines.begin(), line);
    if (start == std::string::npos || lines.size() == kLastLines) return lines;
    end = start;
  }
}

std::string xml_safe(const std::string& bytes) { return shown(bytes, xml_allows); }

std::string html_safe(const std::string& bytes) { return shown(bytes, html_allows); }

std::string summary_text(const Report& report) {
  std::string text =
      std::to_string(report.passed) + " passed, " + std::to_string(report.failed) + " failed";
  if (report.interrupted > 0) text += ", " + std::to_string(report.interrupted) + " interrupted";
  return text;
}

std::string command_line(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& arg : command) {
    if (!line.empty()) line += ' ';
    const bool plain = !arg.empty() && arg.find_first_not_of(
                                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           "0123456789_-./:={},+@%") == std::string::npos;
    if (plain) {
      line += arg;
      continue;
    }
    line += '\'';
    for (const char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

std::string latency_text(const Latency& latency) {
  if (latency.lines == 0) return "";
  char text[96];
  std::snprintf(text, sizeof text, "latency %.1f ms median, %.1f p99, %.1f worst",
                latency.median_ms, latency.p99_ms, latency.worst_ms);
  return text;
}

std::string milliseconds_field(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms);
  return text;
}

std::string seconds_field(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace grade
