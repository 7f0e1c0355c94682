#include "osc_target.h"

#include <cstring>

#include "arguments.h"
#include "sockets.h"

namespace osc {

bool parse_target(const std::string& text, Target& target) {
  const std::size_t colon = text.rfind(':');
  long port = 0;
  if (colon == std::string::npos || colon == 0 ||
      !cli::whole_number(text.substr(colon + 1), 1, 65535, port)) {
    return false;
  }
  target.host = text.substr(0, colon);
  target.port = static_cast<int>(port);
  return true;
}

bool valid_prefix(const std::string& text) {
  if (text.size() > kLongestPrefix) return false;
  bool part_empty = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/') {
      if (i > 0 && part_empty) return false;
      part_empty = true;
      continue;
    }
    if (i == 0 || c <= ' ' || c > '~' || std::strchr("#*,?[]{}", c) != nullptr) return false;
    part_empty = false;
  }
  return !part_empty || text.empty();
}

bool resolve(Target& target) {
  const hostent* found = gethostbyname(target.host.c_str());
  if (found == nullptr || found->h_addrtype != AF_INET) return false;
  std::memcpy(target.address, found->h_addr_list[0], sizeof target.address);
  return true;
}

}  // namespace osc
