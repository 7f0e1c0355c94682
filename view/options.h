// What joint_view is asked to do: the source it reads, how, and where it serves the page.
#ifndef VIEW_OPTIONS_H
#define VIEW_OPTIONS_H

#include <string>

namespace view {

struct Options {
  std::string host = "127.0.0.1";
  int port = 1433;
  unsigned char listen_address[4] = {127, 0, 0, 1};
  int listen_port = 8080;  // 0: the system picks
  double rate = 60;        // requests a second; unused with push
  bool push = false;
  int timeout_ms = 10000;
  int reconnect_ms = 0;   // 0: one connection, no second try
  bool any_host = false;  // answer a request whatever host it names
};

// The exit statuses, as --help gives them.
constexpr int kExitStopped = 0;
constexpr int kExitCannotListen = 1;
constexpr int kExitBadArgument = 2;

// Reads argv. --help and --version print their text and end the run with status 0; an
// argument it cannot use ends it with one line naming it and status 2.
Options parse_options(int argc, char** argv);

// Ends the run with one line on standard error, "joint_view: " and message, and status.
[[noreturn]] void fail(int status, const std::string& message);

}  // namespace view

#endif
