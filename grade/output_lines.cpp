#include "output_lines.h"

namespace grade {

namespace {

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

}  // namespace

std::vector<std::string> output_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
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
