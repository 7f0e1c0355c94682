#include "request_deadlines.h"

#include <sys/socket.h>

namespace view {

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit)
    : limit_(limit), watcher_([this] { watch(); }) {}

RequestDeadlines::~RequestDeadlines() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  watcher_.join();
}

void RequestDeadlines::accepted(const void* key, int fd) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    connections_[key] = Connection{fd, Clock::now() + limit_};
  }
  changed_.notify_all();
}

void RequestDeadlines::answering(const void* key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = connections_.find(key);
  if (found != connections_.end()) found->second.due = Clock::time_point::max();
}

void RequestDeadlines::answered(const void* key) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = connections_.find(key);
    if (found != connections_.end()) found->second.due = Clock::now() + limit_;
  }
  changed_.notify_all();
}

void RequestDeadlines::closed(const void* key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  connections_.erase(key);
}

void RequestDeadlines::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto& [key, connection] : connections_) {
      if (connection.due <= now) {
        // Under the lock, so that the socket cannot have been closed and its number given to
        // another: the web server tells of a close before it closes. The connection's own
        // wait then sees the end, and the web server closes it. Ignored: a socket whose peer
        // has gone already is ending anyway.
        (void)shutdown(connection.fd, SHUT_RDWR);
        connection.due = Clock::time_point::max();
      }
      next = std::min(next, connection.due);
    }
    if (next == Clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, next);
    }
  }
}

}  // namespace view
