#include "output_lines.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace grade {

namespace {

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

}  // namespace

OutputLines::OutputLines(long judged, Judge judge) : judged_(judged), judge_(std::move(judge)) {
  if (judged_ > 0) line_.reserve(kLongestLine);  // room made once, and never more
}

void OutputLines::add(const char* bytes, std::size_t size) {
  const char* const end = bytes + size;
  while (bytes < end) {
    if (count_ >= judged_) {
      // Only counted from here on, as fast as the bytes come.
      const auto newlines = std::count(bytes, end, '\n');
      count_ += static_cast<long>(newlines);
      pending_ = newlines > 0 ? end[-1] != '\n' : true;
      return;
    }
    const auto left = static_cast<std::size_t>(end - bytes);
    const auto* newline = static_cast<const char*>(std::memchr(bytes, '\n', left));
    const auto length = newline != nullptr ? static_cast<std::size_t>(newline - bytes) : left;
    const std::size_t room = kLongestLine - line_.size();
    line_.append(bytes, std::min(length, room));
    if (length > room) cut_ = true;
    if (length > 0) pending_ = true;
    if (newline == nullptr) return;
    finish_line();
    bytes = newline + 1;
  }
}

void OutputLines::end() {
  if (pending_) finish_line();
}

void OutputLines::finish_line() {
  ++count_;
  if (count_ <= judged_) judge_(count_, line_, cut_);
  line_.clear();
  cut_ = false;
  pending_ = false;
}

std::vector<std::string> line_values(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::size_t first = 0;
  std::size_t last = line.size();
  while (first < last && is_separator(line[first])) ++first;
  while (last > first && is_separator(line[last - 1])) --last;
  if (last - first >= 2 && line[first] == '[' && line[last - 1] == ']') {
    ++first;
    --last;
  }
  std::vector<std::string> values;
  std::size_t at = first;
  while (at < last) {
    while (at < last && is_separator(line[at])) ++at;
    const std::size_t start = at;
    while (at < last && !is_separator(line[at])) ++at;
    if (at > start) values.push_back(line.substr(start, at - start));
  }
  return values;
}

}  // namespace grade
