// The project's own calls where Windows Sockets 1.1 differs from the POSIX layer.
#include "sockets.h"

// WSOCK32 can only turn keepalive on: per-socket timers take WSAIoctl, which only ws2_32
// has. The system's own then apply, by default (KeepAliveTime, KeepAliveInterval) the
// first probe after 2 hours of silence and the next ones 1 s apart.
int keep_alive(SOCKET s) {
  const BOOL on = TRUE;
  return setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
}
