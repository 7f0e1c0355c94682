// The machine's monotonic clock on POSIX, apart from the waits, so that a program that only
// reads it links nothing else.
#include <ctime>

#include "sockets.h"

long long monotonic_microseconds() {
  timespec now{};
  // Ignored: CLOCK_MONOTONIC is always there on the systems this builds for.
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
