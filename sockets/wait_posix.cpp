// The project's own waits with a time limit, over POSIX's poll. Apart from the Windows
// names, so that a program that never waits does not link them.
#include <poll.h>
#include <time.h>

#include <cerrno>

#include "sockets.h"

namespace {

// Milliseconds on a clock that no change of the date moves; 0 if it cannot be read, which
// then makes every wait a single poll of its full length.
long long now_ms() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// poll has no limit on the descriptor's number; a signal only shortens the wait.
bool wait_readable(SOCKET s, int milliseconds) {
  const long long deadline = now_ms() + milliseconds;
  for (;;) {
    const long long left = deadline - now_ms();
    pollfd wanted{static_cast<int>(s), POLLIN, 0};
    const int ready = poll(&wanted, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready >= 0 || errno != EINTR) {
      return ready > 0;
    }
  }
}
