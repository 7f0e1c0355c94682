// The project's own waits with a time limit, over Windows Sockets' select.
#include "sockets.h"

namespace {

timeval limit_of(int milliseconds) {
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  return limit;
}

// The end of a connect started without blocking: 0 once connected, or SOCKET_ERROR with the
// code as the last error. A failed connect marks the socket in the except set, a made one in
// the write set; SO_ERROR tells the two apart.
int finish_connect(SOCKET s, int milliseconds) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval limit = limit_of(milliseconds);
  const int ready = select(0, nullptr, &writable, &failed, &limit);
  if (ready == SOCKET_ERROR) {
    return SOCKET_ERROR;
  }
  if (ready == 0) {
    WSASetLastError(WSAETIMEDOUT);
    return SOCKET_ERROR;
  }
  int error = 0;
  int size = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
    return SOCKET_ERROR;
  }
  WSASetLastError(error);
  return error == 0 ? 0 : SOCKET_ERROR;
}

}  // namespace

// A Windows fd_set is a list of handles, so select takes any socket.
bool wait_readable(SOCKET s, int milliseconds) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  timeval limit = limit_of(milliseconds);
  // The first argument is ignored by Windows Sockets.
  return select(0, &ready, nullptr, nullptr, &limit) > 0;
}

// Without blocking, connect returns WSAEWOULDBLOCK at once and select waits for the outcome.
int connect_within(SOCKET s, const sockaddr* name, int namelen, int milliseconds) {
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) {
    return SOCKET_ERROR;
  }
  int result = connect(s, name, namelen);
  if (result != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
    result = finish_connect(s, milliseconds);
  }
  const int code = WSAGetLastError();
  u_long off = 0;
  if (ioctlsocket(s, FIONBIO, &off) != 0) {
    return SOCKET_ERROR;  // a socket left non-blocking would break every later call
  }
  WSASetLastError(code);
  return result == 0 ? 0 : SOCKET_ERROR;
}
