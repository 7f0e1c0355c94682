#include "port_1433.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "eventually.h"

namespace {

// Port 1433 at address, given in host byte order.
sockaddr_in port_1433(std::uint32_t address) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(1433);
  addr.sin_addr.s_addr = htonl(address);
  return addr;
}

// Whether some socket listens on port 1433: then it cannot be bound.
bool port_is_held() {
  const int probe = bind_port_1433(INADDR_ANY);
  if (probe < 0) return true;
  close(probe);
  return false;
}

}  // namespace

int bind_port_1433(std::uint32_t address) {
  // CLOEXEC: a server started later must not inherit, and so keep open, a test's socket.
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

bool await_free_port(std::chrono::milliseconds limit) {
  return eventually(limit, [] { return !port_is_held(); });
}

bool await_listener(ChildProcess& server, std::chrono::milliseconds limit) {
  bool listening = false;
  eventually(limit, [&] {
    listening = port_is_held();
    return listening || !server.running();
  });
  return listening;
}

int connect_once(int receive_buffer) {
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

int connect_to_server(ChildProcess& server, std::chrono::milliseconds limit, int receive_buffer) {
  int fd = -1;
  eventually(limit, [&] {
    fd = server.running() ? connect_once(receive_buffer) : -1;
    return fd >= 0 || !server.running();
  });
  return fd;
}
