#include "request_deadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace view {

void RequestDeadlines::accepted(const void* key, int fd) {
  connections_[key] = Connection{fd, Clock::now() + limit_};
}

void RequestDeadlines::answering(const void* key) {
  const auto found = connections_.find(key);
  if (found != connections_.end()) found->second.due = Clock::time_point::max();
}

void RequestDeadlines::answered(const void* key) {
  const auto found = connections_.find(key);
  if (found != connections_.end()) found->second.due = Clock::now() + limit_;
}

void RequestDeadlines::closed(const void* key) { connections_.erase(key); }

RequestDeadlines::Clock::time_point RequestDeadlines::expire(Clock::time_point now) {
  Clock::time_point next = Clock::time_point::max();
  for (auto& [key, connection] : connections_) {
    if (connection.due <= now) {
      // The web server then reads the end and closes the connection. Ignored: a socket whose
      // peer has gone is ending anyway.
      (void)shutdown(connection.fd, SHUT_RDWR);
      connection.due = Clock::time_point::max();
    }
    next = std::min(next, connection.due);
  }
  return next;
}

}  // namespace view
