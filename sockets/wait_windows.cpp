// The project's own waits with a time limit, over Windows Sockets' select.
#include "sockets.h"

// A Windows fd_set is a list of handles, so select takes any socket.
bool wait_readable(SOCKET s, int milliseconds) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  // The first argument is ignored by Windows Sockets.
  return select(0, &ready, nullptr, nullptr, &limit) > 0;
}
