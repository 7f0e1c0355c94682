// The web side of joint_view, over libmicrohttpd: GET of the page's own files and of the
// event stream, nothing else, with every request's size, count and idle time bounded.
#ifndef VIEW_PAGE_SERVER_H
#define VIEW_PAGE_SERVER_H

#include <memory>

#include "frame_feed.h"
#include "sockets.h"

struct MHD_Daemon;
struct MHD_Response;

namespace view {

class PageServer {
 public:
  // Serves on listener, a listening socket that the server takes over and closes, the
  // events from feed. running() says whether it started.
  PageServer(SOCKET listener, FrameFeed& feed);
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
