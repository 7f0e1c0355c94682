// The placeholders of the client's command: {host}, {port}, {count} and {timeout}, with {{
// and }} for literal braces.
#ifndef GRADE_PLACEHOLDERS_H
#define GRADE_PLACEHOLDERS_H

#include <string>
#include <vector>

namespace grade {

// What the placeholders stand for in one case.
struct PlaceholderValues {
  std::string host;
  std::string port;
  std::string count;
  std::string timeout;
};

// arg with every placeholder replaced by its value in values. False, with error naming the
// placeholder, for any other {name} or a brace that is neither doubled nor a placeholder's.
bool expand_placeholders(const std::string& arg, const PlaceholderValues& values, std::string& out,
                         std::string& error);

// Whether every argument of command expands; error names the first that does not, and where.
bool check_placeholders(const std::vector<std::string>& command, std::string& error);

}  // namespace grade

#endif
