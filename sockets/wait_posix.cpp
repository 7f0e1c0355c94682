// The project's own waits with a time limit, over POSIX's poll. Apart from the Windows
// names, so that a program that never waits does not link them.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <ctime>

#include "sockets.h"

namespace {

// Milliseconds on a clock that no change of the date moves; 0 if it cannot be read, which
// then makes every wait a single poll of its full length.
long long now_ms() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// poll has no limit on the descriptor's number; a signal only shortens the wait. Whether fd
// came to have one of events (or an error or its end) in time; -1 if the wait failed.
int wait_for(int fd, short events, int milliseconds) {
  const long long deadline = now_ms() + milliseconds;
  for (;;) {
    const long long left = deadline - now_ms();
    pollfd wanted{fd, events, 0};
    const int ready = poll(&wanted, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready >= 0 || errno != EINTR) {
      return ready;
    }
  }
}

// The end of a connect started without blocking: 0 once connected, or -1 with errno set.
int finish_connect(int fd, int milliseconds) {
  const int ready = wait_for(fd, POLLOUT, milliseconds);
  if (ready < 0) {
    return -1;
  }
  if (ready == 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    return -1;
  }
  errno = error;
  return error == 0 ? 0 : -1;
}

}  // namespace

bool wait_readable(SOCKET s, int milliseconds) {
  return wait_for(static_cast<int>(s), POLLIN, milliseconds) > 0;
}

// Without blocking, connect returns at once and poll waits for the outcome, which SO_ERROR
// then gives.
int connect_within(SOCKET s, const sockaddr* name, int namelen, int milliseconds) {
  const int fd = static_cast<int>(s);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return SOCKET_ERROR;
  }
  int result = ::connect(fd, name, static_cast<socklen_t>(namelen));
  if (result != 0 && errno == EINPROGRESS) {
    result = finish_connect(fd, milliseconds);
  }
  const int code = errno;
  if (fcntl(fd, F_SETFL, flags) != 0) {
    return SOCKET_ERROR;  // a socket left non-blocking would break every later call
  }
  errno = code;
  return result == 0 ? 0 : SOCKET_ERROR;
}
