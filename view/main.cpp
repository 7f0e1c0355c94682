// joint_view: a live view of any joint stream server in a web page. It reads the stream as
// joint_client does and serves the page, its files and an event stream of the frames.
#include <cstdio>
#include <string>

#include "events.h"
#include "frame_feed.h"
#include "listener.h"
#include "options.h"
#include "page_server.h"
#include "stream_reader.h"

namespace {

// Connections the system holds, complete, until the web server takes them, those past its
// limit among them; more are refused.
constexpr int kBacklog = 64;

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
  const Listener page = listen_on(options.listen_address, options.listen_port, kBacklog, false);
  if (page.socket == INVALID_SOCKET) view::fail(view::kExitCannotListen, page.failure);
  const std::string& where = page.where;
  const int port = page.port;
  const SOCKET listener = page.socket;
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
