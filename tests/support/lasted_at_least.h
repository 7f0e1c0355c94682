// A lower bound on time that a program under test keeps by its own clock.
#ifndef TEST_SUPPORT_LASTED_AT_LEAST_H
#define TEST_SUPPORT_LASTED_AT_LEAST_H

#include <gtest/gtest.h>

#include <chrono>

// Whether a span by our clock is at least bound by the program's, less one part in a hundred:
// Wine's clock is CLOCK_BOOTTIME or CLOCK_MONOTONIC_RAW, which NTP does not slew as it slews
// ours (0.05 % was seen).
inline ::testing::AssertionResult lasted_at_least(std::chrono::steady_clock::duration span,
                                                  std::chrono::milliseconds bound) {
  if (span * 100 >= bound * 99) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::chrono::duration_cast<std::chrono::microseconds>(span).count() << " us, under "
         << bound.count() << " ms";
}

#endif
