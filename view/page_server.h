// The web side of joint_view, over libmicrohttpd: GET and HEAD of the page's own files and of
// the event stream, nothing else, for the hosts the view is served under, with every
// request's size, count and time bounded and room for the page kept beside the event streams.
#ifndef VIEW_PAGE_SERVER_H
#define VIEW_PAGE_SERVER_H

#include <memory>

#include "allowed_hosts.h"
#include "frame_feed.h"
#include "sockets.h"

struct MHD_Daemon;
struct MHD_Response;

namespace view {

// Event streams served at once; one more is told that the view is full, and to come back.
constexpr int kEventStreamLimit = 32;

class PageServer {
 public:
  // Serves on listener, a listening socket that the server takes over and closes, the
  // events from feed, to requests that name one of hosts. running() says whether it started.
  PageServer(SOCKET listener, FrameFeed& feed, const AllowedHosts& hosts);
  // Stops serving; the feed must be closed first, so that no page holds a connection.
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  [[nodiscard]] bool running() const { return daemon_ != nullptr; }

  // The answers, made once; the request handler reaches them through its closure.
  struct Site;

 private:
  std::unique_ptr<Site> site_;
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace view

#endif
