// The time a connection has to send a whole request's headers, from its connect or from the
// end of its last answer: a connection that keeps sending a byte now and then restarts an idle
// timer for good, and enough of them would hold every connection the view serves. Kept by the
// web server's one thread, which also closes the sockets, so a socket it ends is still the
// connection's.
#ifndef VIEW_REQUEST_DEADLINES_H
#define VIEW_REQUEST_DEADLINES_H

#include <chrono>
#include <cstddef>
#include <map>

namespace view {

class RequestDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RequestDeadlines(std::chrono::milliseconds limit) : limit_(limit) {}

  // For the connection that key names: accepted, on socket fd; its headers in, so that it is
  // answered without a deadline; its answer done, so that the next request's deadline runs;
  // closed.
  void accepted(const void* key, int fd);
  void answering(const void* key);
  void answered(const void* key);
  void closed(const void* key);

  // Ends, with a shutdown of its socket, every connection past its time: when the next one
  // falls due, Clock::time_point::max() if none does.
  Clock::time_point expire(Clock::time_point now);

  // How many connections are open.
  [[nodiscard]] std::size_t size() const { return connections_.size(); }

 private:
  struct Connection {
    int fd;
    Clock::time_point due;  // Clock::time_point::max() while it is answered
  };

  std::chrono::milliseconds limit_;
  std::map<const void*, Connection> connections_;
};

}  // namespace view

#endif
