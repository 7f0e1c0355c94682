#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Port 1433 at address, given in host byte order.
sockaddr_in port_1433(std::uint32_t address) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(1433);
  addr.sin_addr.s_addr = htonl(address);
  return addr;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

int connect_once(int receive_buffer) {
  // CLOEXEC: a server started later must not inherit, and so keep open, a test's connection.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  const sockaddr_in addr = port_1433(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int connect_to_server(ChildProcess& server, milliseconds limit, int receive_buffer) {
  const auto deadline = Clock::now() + limit;
  while (server.running() && Clock::now() < deadline) {
    const int fd = connect_once(receive_buffer);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return -1;
}

std::string read_bytes(int fd, size_t count, milliseconds limit) {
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

size_t bytes_within(int fd, milliseconds window) {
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

int bind_port_1433(std::uint32_t address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in addr = port_1433(address);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool await_free_port(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const int probe = bind_port_1433(INADDR_ANY);
    if (probe >= 0) {
      close(probe);
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// A port still held after the limit is left for the run to report, as its bind failure.
const std::vector<std::string>& ServerProcess::once_port_is_free(
    const std::vector<std::string>& command) {
  await_free_port(milliseconds(10000));
  return command;
}

void reset_connection(int fd) {
  const linger abort_on_close{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  close(fd);
}
