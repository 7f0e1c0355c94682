// joint_view: a live view of any joint stream server in a web page. It reads the stream as
// joint_client does and serves the page, its files and an event stream of the frames.
#include <cstdio>
#include <string>

#include "events.h"
#include "frame_feed.h"
#include "options.h"
#include "page_server.h"
#include "stream_reader.h"

namespace {

// Connections the system holds, complete, until the web server takes them, those past its
// limit among them; more are refused.
constexpr int kBacklog = 64;

// An IPv4 address and port as "a.b.c.d:port", from their bytes in network order.
std::string address_text(const sockaddr_in& address) {
  const auto* ip = reinterpret_cast<const unsigned char*>(&address.sin_addr);
  const auto* port = reinterpret_cast<const unsigned char*>(&address.sin_port);
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]) + ":" + std::to_string(port[0] * 256 + port[1]);
}

[[noreturn]] void cannot_listen(const char* call, const std::string& where) {
  view::fail(view::kExitCannotListen, "cannot listen on " + where + ": " + call + "() error " +
                                          std::to_string(WSAGetLastError()));
}

// The socket the page is served on, bound and listening, or the end of the run; where and
// port say what it got.
SOCKET page_listener(const view::Options& options, std::string& where, int& port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<unsigned short>(options.listen_port));
  auto* ip = reinterpret_cast<unsigned char*>(&addr.sin_addr);
  for (int i = 0; i < 4; ++i) ip[i] = options.listen_address[i];
  where = address_text(addr);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener == INVALID_SOCKET) cannot_listen("socket", where);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
    cannot_listen("bind", where);
  }
  if (listen(listener, kBacklog) == SOCKET_ERROR) cannot_listen("listen", where);
  sockaddr_in bound{};
  if (!local_address(listener, bound)) cannot_listen("getsockname", where);
  where = address_text(bound);
  port = ntohs(bound.sin_port);
  return listener;
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA stack_info{};
  // First of all: the start-up keeps a closed standard stream from lending its number to a
  // socket. Ignored: a failed start-up shows up as the socket() failure.
  (void)WSAStartup(MAKEWORD(2, 0), &stack_info);
  const view::Options options = view::parse_options(argc, argv);
  // Before any thread starts, so that every thread inherits SIGINT and SIGTERM blocked and
  // only the stream reader's waits take them.
  catch_stop_requests();
  std::string where;
  int port = 0;
  const SOCKET listener = page_listener(options, where, port);
  view::FrameFeed feed;
  {
    view::PageServer server(listener, feed,
                            view::AllowedHosts(options.listen_address, port, options.any_host));
    if (!server.running()) {
      view::fail(view::kExitCannotListen,
                 "cannot listen on " + where + ": the web server did not start");
    }
    std::printf("open http://%s/\n", where.c_str());
    // Ignored: a script that reads the line may have gone; the run goes on without it.
    (void)std::fflush(stdout);
    view::read_stream(options, feed);
    feed.close();
  }
  return view::kExitStopped;
}
