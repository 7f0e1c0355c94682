#include "listener.h"

#include "events.h"

namespace {

// The port of an address, from its bytes in network order (no ntohs to import on Windows).
int port_of(const sockaddr_in& address) {
  const auto* port = reinterpret_cast<const unsigned char*>(&address.sin_port);
  return port[0] * 256 + port[1];
}

}  // namespace

std::string address_text(const sockaddr_in& address) {
  const auto* ip = reinterpret_cast<const unsigned char*>(&address.sin_addr);
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]) + ":" + std::to_string(port_of(address));
}

sockaddr_in ipv4_socket_address(const unsigned char (&ip)[4], int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(port));
  auto* bytes = reinterpret_cast<unsigned char*>(&address.sin_addr);
  for (int i = 0; i < 4; ++i) bytes[i] = ip[i];
  return address;
}

Listener listen_on(const unsigned char (&ip)[4], int port, int backlog, bool non_blocking) {
  const sockaddr_in address = ipv4_socket_address(ip, port);
  Listener listener;
  listener.where = address_text(address);
  const auto failed = [&listener](const char* call) {
    listener.failure = "cannot listen on " + listener.where + ": " + call + "() error " +
                       std::to_string(WSAGetLastError());
    if (listener.socket != INVALID_SOCKET) {
      (void)closesocket(listener.socket);  // ignored: the run ends on the failure either way
      listener.socket = INVALID_SOCKET;
    }
    return listener;
  };
  listener.socket = socket(AF_INET, SOCK_STREAM, 0);
  if (listener.socket == INVALID_SOCKET) return failed("socket");
  if (bind(listener.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR) {
    return failed("bind");
  }
  if (listen(listener.socket, backlog) == SOCKET_ERROR) return failed("listen");
  if (non_blocking && !make_non_blocking(listener.socket)) return failed("ioctlsocket");
  sockaddr_in bound{};
  if (!local_address(listener.socket, bound)) return failed("getsockname");
  listener.where = address_text(bound);
  listener.port = port_of(bound);
  return listener;
}
