#include "selection.h"

#include <algorithm>

#include "arguments.h"

namespace grade {

bool glob_matches(const std::string& pattern, const std::string& text) {
  // The last * seen, and where in text it has been tried up to, for backtracking.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string::npos;
  std::size_t retry = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      retry = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++retry;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool select_cases(const std::vector<Case>& all, const std::vector<std::string>& included,
                  const std::vector<std::string>& excluded, std::vector<const Case*>& selected,
                  std::string& error) {
  const auto any_match = [](const std::vector<std::string>& patterns, const char* id) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [id](const std::string& pattern) { return glob_matches(pattern, id); });
  };
  for (const std::string& pattern : included) {
    bool found = false;
    for (const Case& c : all) found = found || glob_matches(pattern, c.id);
    if (!found) {
      error = "--case " + cli::quoted(pattern) + " matches no case (--list shows them)";
      return false;
    }
  }
  selected.clear();
  for (const Case& c : all) {
    if ((included.empty() || any_match(included, c.id)) && !any_match(excluded, c.id)) {
      selected.push_back(&c);
    }
  }
  if (selected.empty()) {
    error = "--exclude leaves no case to run";
    return false;
  }
  return true;
}

}  // namespace grade
