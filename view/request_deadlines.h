// The time a connection has to send a whole request's headers, from its connect or from the
// end of its last answer: a connection that keeps sending a byte now and then restarts an idle
// timer for good, and enough of them would hold every connection the view serves.
#ifndef VIEW_REQUEST_DEADLINES_H
#define VIEW_REQUEST_DEADLINES_H

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace view {

class RequestDeadlines {
 public:
  // Ends, with a shutdown of its socket, every connection that takes longer than limit.
  explicit RequestDeadlines(std::chrono::milliseconds limit);
  ~RequestDeadlines();
  RequestDeadlines(const RequestDeadlines&) = delete;
  RequestDeadlines& operator=(const RequestDeadlines&) = delete;

  // From the web server, for the connection that key names: accepted, on socket fd; its
  // headers in, so that it is answered without a deadline; its answer done, so that the next
  // request's deadline runs; closed, after which fd may name another socket.
  void accepted(const void* key, int fd);
  void answering(const void* key);
  void answered(const void* key);
  void closed(const void* key);

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int fd;
    Clock::time_point due;  // Clock::time_point::max() while it is answered
  };

  // The watcher's loop: ends the connections past their due time, then waits for the next.
  void watch();

  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<const void*, Connection> connections_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace view

#endif
