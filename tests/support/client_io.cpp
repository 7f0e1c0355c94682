#include "client_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string read_bytes(int fd, std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, remaining_ms(deadline)) <= 0) break;
    const size_t want = std::min(sizeof chunk, count - bytes.size());
    const ssize_t n = recv(fd, chunk, want, 0);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

const char* end_name(End end) {
  switch (end) {
    case End::kOrderly:
      return "an orderly end";
    case End::kReset:
      return "a reset";
    case End::kFailed:
      return "a failed read";
    case End::kStillOpen:
      break;
  }
  return "no end";
}

std::string read_to_the_end(int fd, End& end, std::chrono::milliseconds quiet) {
  std::string bytes;
  char chunk[4096];
  end = End::kStillOpen;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return bytes;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      end = n == 0 ? End::kOrderly : errno == ECONNRESET ? End::kReset : End::kFailed;
      return bytes;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

std::size_t bytes_within(int fd, std::chrono::milliseconds window) {
  const auto deadline = Clock::now() + window;
  size_t total = 0;
  char chunk[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, remaining_ms(deadline)) > 0) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

bool send_bytes(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

size_t send_until_full(int fd, char byte, size_t limit) {
  const std::string chunk(4096, byte);
  size_t sent = 0;
  while (sent < limit) {
    const ssize_t n =
        send(fd, chunk.data(), std::min(chunk.size(), limit - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sent;
}

bool ends_within(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, remaining_ms(Clock::now() + limit)) <= 0) return false;
  char byte = 0;
  return recv(fd, &byte, 1, 0) <= 0;
}

void reset_connection(Socket& s) {
  const linger abort_on_close{1, 0};
  // Ignored: an orderly close instead makes the test's expectation fail, which shows it.
  (void)setsockopt(s.fd(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  s.close();
}
