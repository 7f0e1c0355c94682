#include "options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "arguments.h"

namespace view {

namespace {

const char kUsage[] =
    "usage: joint_view [OPTION]... [HOST] [PORT]\n"
    "Reads a joint stream server (default 127.0.0.1, port 1433) as joint_client does and\n"
    "shows it live in a web page: the 14 joints and their bones in 3-D, the 42 values of the\n"
    "frame, the frame count and the frames a second.\n"
    "\n"
    "  --listen ADDR:PORT  serve the page on the IPv4 address ADDR, TCP port PORT (default\n"
    "                      127.0.0.1:8080; port 0 lets the system pick)\n"
    "  --any-host          answer requests whatever host they name; without it only\n"
    "                      ADDR:PORT is answered (with localhost and 127.0.0.1 on loopback,\n"
    "                      the machine's own addresses with 0.0.0.0), others get 421\n"
    "  --rate FPS          ask for FPS frames a second (0.001 to 1000000, default 60)\n"
    "  --push              frames come unasked (joint_player --push): send no requests\n"
    "  --timeout S         give up when a connect, or the next bytes of a frame, take longer\n"
    "                      than S seconds (0.001 to 86400, default 10)\n"
    "  --reconnect S       once the stream has ended, or no server answered, try again\n"
    "                      every S seconds until one does (0.1 to 86400; default: never)\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "When the page is served, joint_view prints \"open http://ADDR:PORT/\" with the port it\n"
    "got. The page draws the joints turned by dragging, marks each damaged slot with its\n"
    "text, freezes the view on pause while the stream is still read, and says how the\n"
    "stream ended in joint_client's words, which joint_view also writes on standard error.\n"
    "It keeps serving the page until SIGINT (Ctrl+C), SIGTERM or SIGHUP.\n"
    "\n"
    "Exit status: 0 stopped, 1 the page could not be served on that address, 2 bad\n"
    "argument.\n";

using cli::quoted;

[[noreturn]] void bad_argument(const std::string& message) {
  fail(kExitBadArgument, message + " (see --help)");
}

// A number in [low, high], all of text, or the end of the run naming what.
double number_within(const std::string& what, const std::string& text, double low, double high) {
  double value = 0;
  if (!cli::decimal_number(text, low, high, value)) {
    bad_argument(what + " must be a number from " + cli::number_text(low) + " to " +
                 cli::number_text(high) + ", not " + quoted(text));
  }
  return value;
}

// Seconds in [low, high], as whole milliseconds, none of them lost to rounding down.
int milliseconds_within(const std::string& what, const std::string& text, double low, double high) {
  return static_cast<int>(std::ceil(number_within(what, text, low, high) * 1000));
}

// "ADDR:PORT", an IPv4 address and a port from 0 to 65535, into options.
void parse_listen(const std::string& text, Options& options) {
  const std::size_t colon = text.rfind(':');
  long port = 0;
  if (colon == std::string::npos ||
      !cli::ipv4_address(text.substr(0, colon), options.listen_address) ||
      !cli::whole_number(text.substr(colon + 1), 0, 65535, port)) {
    bad_argument(
        "--listen must be ADDR:PORT, an IPv4 address and a port from 0 to 65535 (such "
        "as 127.0.0.1:8080), not " +
        quoted(text));
  }
  options.listen_port = static_cast<int>(port);
}

// Whether arg has the form of an option. A negative number has not: in the port's place it
// is a bad port, not an unknown option.
bool is_option(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

}  // namespace

void fail(int status, const std::string& message) {
  std::fprintf(stderr, "joint_view: %s\n", message.c_str());
  std::exit(status);
}

Options parse_options(int argc, char** argv) {
  Options options;
  bool rate_given = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(kExitStopped);
    } else if (arg == "--version") {
      std::fputs("joint_view " JOINT_VERSION "\n", stdout);
      std::exit(kExitStopped);
    } else if (arg == "--push") {
      options.push = true;
    } else if (arg == "--any-host") {
      options.any_host = true;
    } else if (arg == "--listen" && has_value) {
      parse_listen(argv[++i], options);
    } else if (arg == "--rate" && has_value) {
      options.rate = number_within(arg, argv[++i], 0.001, 1e6);
      rate_given = true;
    } else if (arg == "--timeout" && has_value) {
      options.timeout_ms = milliseconds_within(arg, argv[++i], 0.001, 86400);
    } else if (arg == "--reconnect" && has_value) {
      options.reconnect_ms = milliseconds_within(arg, argv[++i], 0.1, 86400);
    } else if (is_option(arg) || (arg[0] == '-' && positional == 0)) {  // no host starts with '-'
      bad_argument("unknown option or missing value: " + quoted(arg));
    } else if (positional == 0) {
      if (arg.empty()) bad_argument("the host must not be empty");
      options.host = arg;
      ++positional;
    } else if (positional == 1) {
      long port = 0;
      if (!cli::whole_number(arg, 1, 65535, port)) {
        bad_argument("the port must be a whole number from 1 to 65535, not " + quoted(arg));
      }
      options.port = static_cast<int>(port);
      ++positional;
    } else {
      bad_argument("too many arguments: " + quoted(arg));
    }
  }
  if (options.push && rate_given) bad_argument("--rate paces requests; --push sends none");
  return options;
}

}  // namespace view
