#include "placeholders.h"

#include "arguments.h"

namespace grade {

bool expand_placeholders(const std::string& arg, const PlaceholderValues& values, std::string& out,
                         std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < arg.size(); ++i) {
    const char c = arg[i];
    if ((c == '{' || c == '}') && i + 1 < arg.size() && arg[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    if (c == '}') {
      error = "a lone } (write }} for a brace)";
      return false;
    }
    if (c != '{') {
      out += c;
      continue;
    }
    const std::size_t end = arg.find('}', i);
    const std::string name = end == std::string::npos ? "" : arg.substr(i + 1, end - i - 1);
    if (name == "host") {
      out += values.host;
    } else if (name == "port") {
      out += values.port;
    } else if (name == "count") {
      out += values.count;
    } else if (name == "timeout") {
      out += values.timeout;
    } else if (end == std::string::npos) {
      error = "a lone { (write {{ for a brace)";
      return false;
    } else {
      error = "unknown placeholder {" + cli::escaped(name) +
              "}: the placeholders are {host}, {port}, {count} and {timeout}";
      return false;
    }
    i = end;
  }
  return true;
}

bool check_placeholders(const std::vector<std::string>& command, std::string& error) {
  const PlaceholderValues values{"h", "1", "1", "1"};
  std::string expanded;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (!expand_placeholders(command[i], values, expanded, error)) {
      error.insert(0, "in " + cli::quoted(command[i]) + ": ");
      return false;
    }
  }
  return true;
}

}  // namespace grade
