#include "tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

Socket bound_socket(std::uint32_t address, int port) {
  Socket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  if (port != 0) {
    const int on = 1;
    // Ignored: without it, a lingering connection shows up as the bind failure.
    (void)setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(address);
  if (bind(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
  return s;
}

Socket listen_on_loopback(int port, int backlog) {
  Socket s = bound_socket(INADDR_LOOPBACK, port);
  return s.valid() && listen(s.fd(), backlog) == 0 ? std::move(s) : Socket();
}

int port_of(const Socket& s) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool connection_waits(const Socket& listener, std::chrono::milliseconds limit) {
  pollfd p{listener.fd(), POLLIN, 0};
  return poll(&p, 1, static_cast<int>(limit.count())) > 0 && (p.revents & POLLIN) != 0;
}
