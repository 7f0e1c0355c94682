// The web side of joint_view, over libmicrohttpd: GET and HEAD of the page's own files and of
// the event stream, nothing else, for the hosts the view is served under, with every
// request's size, count and time bounded and room for the page kept beside the event streams.
// One thread of its own serves every connection, from one event loop.
#ifndef VIEW_PAGE_SERVER_H
#define VIEW_PAGE_SERVER_H

#include <memory>
#include <thread>

#include "allowed_hosts.h"
#include "frame_feed.h"
#include "sockets.h"

struct MHD_Daemon;

namespace view {

class PageServer {
 public:
  // Serves on listener, a listening socket that the server takes over and closes, the
  // events from feed, to requests that name one of hosts. running() says whether it started.
  PageServer(SOCKET listener, FrameFeed& feed, const AllowedHosts& hosts);
  // Stops serving; the feed must be closed first.
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  [[nodiscard]] bool running() const { return daemon_ != nullptr; }

  // The answers and the event loop's state; the request handler reaches them through its
  // closure.
  struct Site;

 private:
  std::unique_ptr<Site> site_;
  MHD_Daemon* daemon_ = nullptr;
  std::thread loop_;
};

}  // namespace view

#endif
