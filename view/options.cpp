#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "arguments.h"
#include "command_line.h"

namespace view {

namespace {

// The options read so far, and whether --rate was one of them.
struct Read {
  Options& options;
  bool rate_given = false;
};

using Row = cli::Option<Read>;

const cli::Help kHelp{
    "usage: joint_view [OPTION]... [HOST] [PORT]\n"
    "Reads a joint stream server (default 127.0.0.1, port 1433) as joint_client does and\n"
    "shows it live in a web page: the 14 joints and their bones in 3-D, the 42 values of the\n"
    "frame, the frame count and the frames a second.\n",
    {{}},
    "When the page is served, joint_view prints \"open http://ADDR:PORT/\" with the port it\n"
    "got. The page draws the joints turned by dragging, marks each damaged slot with its\n"
    "text, freezes the view on pause while the stream is still read, and says how the\n"
    "stream ended in joint_client's words, which joint_view also writes on standard error.\n"
    "It keeps serving the page until SIGINT (Ctrl+C), SIGTERM or SIGHUP.\n"
    "\n"
    "Exit status: 0 stopped, 1 the page could not be served on that address, 2 bad\n"
    "argument.\n",
    22};

std::string usage();

// "ADDR:PORT", an IPv4 address and a port from 0 to 65535, into options.
void take_listen(Read& read, const cli::Value& value) {
  const std::string& text = value.text();
  const std::size_t colon = text.rfind(':');
  long port = 0;
  if (colon == std::string::npos ||
      !cli::ipv4_address(text.substr(0, colon), read.options.listen_address) ||
      !cli::whole_number(text.substr(colon + 1), 0, 65535, port)) {
    value.refuse("ADDR:PORT, an IPv4 address and a port from 0 to 65535 (such as 127.0.0.1:8080)");
  }
  read.options.listen_port = static_cast<int>(port);
}

const std::vector<Row>& option_table() {
  static const std::vector<Row> table{
      {"--listen",
       {{"ADDR:PORT",
         "serve the page on the IPv4 address ADDR, TCP port PORT (default\n"
         "127.0.0.1:8080; port 0 lets the system pick)\n"}},
       0,
       0,
       take_listen},
      {"--any-host",
       {{"",
         "answer requests whatever host they name; without it only\n"
         "ADDR:PORT is answered (with localhost and 127.0.0.1 on loopback,\n"
         "the machine's own addresses with 0.0.0.0), others get 421\n"}},
       0,
       0,
       [](Read& r, const cli::Value& /*v*/) { r.options.any_host = true; }},
      {"--rate",
       {{"FPS", "ask for FPS frames a second ({range}, default 60)\n"}},
       0.001,
       1e6,
       [](Read& r, const cli::Value& v) {
         r.options.rate = v.number();
         r.rate_given = true;
       }},
      {"--push",
       {{"", "frames come unasked (joint_player --push): send no requests\n"}},
       0,
       0,
       [](Read& r, const cli::Value& /*v*/) { r.options.push = true; }},
      {"--timeout",
       {{"S",
         "give up when a connect, or the next bytes of a frame, take longer\n"
         "than S seconds ({range}, default 10)\n"}},
       0.001,
       86400,
       [](Read& r, const cli::Value& v) { r.options.timeout_ms = v.milliseconds(); }},
      {"--reconnect",
       {{"S",
         "once the stream has ended, or no server answered, try again\n"
         "every S seconds until one does ({range}; default: never)\n"}},
       0.1,
       86400,
       [](Read& r, const cli::Value& v) { r.options.reconnect_ms = v.milliseconds(); }},
      cli::help_option<Read>(),
      cli::version_option<Read>(),
  };
  return table;
}

std::string usage() { return cli::help_text(kHelp, cli::option_help(option_table())); }

}  // namespace

void fail(int status, const std::string& message) {
  std::fprintf(stderr, "joint_view: %s\n", message.c_str());
  std::exit(status);
}

Options parse_options(int argc, char** argv) {
  static const std::vector<cli::Operand<Read>> operands{
      {"the host", 0, 0,
       [](Read& r, const cli::Value& v) {
         if (v.text().empty()) cli::bad_argument("the host must not be empty");
         r.options.host = v.text();
       }},
      {"the port", 1, 65535,
       [](Read& r, const cli::Value& v) { r.options.port = static_cast<int>(v.whole()); }},
  };
  Options options;
  Read read{options};
  const cli::Program program{"joint_view", JOINT_VERSION, usage};
  cli::read(program, option_table(), operands, argc, argv, read);
  if (options.push && read.rate_given) {
    cli::bad_argument("--rate paces requests; --push sends none");
  }
  return options;
}

}  // namespace view
