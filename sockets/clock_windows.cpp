// The machine's monotonic clock on Windows, the performance counter, apart from the waits, so
// that a program that only reads it links nothing else.
#include <windows.h>

#include "sockets.h"

long long monotonic_microseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  // Ignored: both succeed on every Windows since XP.
  (void)QueryPerformanceFrequency(&frequency);
  (void)QueryPerformanceCounter(&now);
  const long long ticks = now.QuadPart;
  const long long per_second = frequency.QuadPart;
  return ticks / per_second * 1000000 + ticks % per_second * 1000000 / per_second;
}
