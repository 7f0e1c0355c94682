// Where joint_client --osc sends: "HOST:PORT" and --osc-prefix, read and checked.
#ifndef CLIENT_OSC_TARGET_H
#define CLIENT_OSC_TARGET_H

#include <string>

namespace osc {

struct Target {
  std::string host;
  int port = 0;
  unsigned char address[4] = {};  // the host's IPv4 address, once resolved
  std::string prefix;             // put before every address: "" or "/a/b"
};

// "HOST:PORT", a host and a UDP port from 1 to 65535, into target; false if it is not.
bool parse_target(const std::string& text, Target& target);

// Whether text may stand before "/joint" and "/frame": parts of 1 or more printable ASCII
// characters, each after a '/', none a space or one of OSC's pattern characters #*,?[]{},
// at most kLongestPrefix in all.
constexpr std::size_t kLongestPrefix = 200;
bool valid_prefix(const std::string& text);

// Looks the host up: false if it has no IPv4 address.
bool resolve(Target& target);

}  // namespace osc

#endif
