// The one call of the sockets layer that Windows Sockets lacks under the project's name.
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
