#include "port_1433.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "eventually.h"
#include "tcp_listener.h"
#include "test_limits.h"

namespace {

// A port at address, given in host byte order.
sockaddr_in address_of(std::uint32_t address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(address);
  return addr;
}

// Whether some socket listens on port 1433: then it cannot be bound.
bool port_is_held() { return !bind_port_1433(INADDR_ANY).valid(); }

}  // namespace

Socket bind_port_1433(std::uint32_t address) { return bound_socket(address, 1433); }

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

Socket connect_once(int receive_buffer, int port) {
  Socket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  if (receive_buffer > 0) {
    // Ignored: the system's own size only makes a departure less likely to find a send.
    (void)setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  // The connect and every send on it give up after the read limit, as reads do: a server
  // whose queue is full or that never reads must fail a case, not hang it.
  const timeval limit{kReadLimit.count() / 1000, 0};
  // Ignored: without it, only a server that takes nothing could hang the case.
  (void)setsockopt(s.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const sockaddr_in addr = address_of(INADDR_LOOPBACK, port);
  if (connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
  return s;
}

Socket connect_to_server(ChildProcess& server, std::chrono::milliseconds limit,
                         int receive_buffer) {
  Socket s;
  eventually(limit, [&] {
    if (server.running()) s = connect_once(receive_buffer);
    return s.valid() || !server.running();
  });
  return s;
}
