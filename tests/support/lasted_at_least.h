// A lower bound on time that a program under test keeps by its own clock.
#ifndef TEST_SUPPORT_LASTED_AT_LEAST_H
#define TEST_SUPPORT_LASTED_AT_LEAST_H

#include <gtest/gtest.h>

#include <chrono>

// Whether a span by our clock is at least bound by the program's, less one part in twenty.
// The two clocks need not agree under Wine: on a loaded machine a program's clock ran 0.05 %
// and once 1.3 % fast against ours. The bounds these guard are a third or more from what a
// fault would give.
inline ::testing::AssertionResult lasted_at_least(std::chrono::steady_clock::duration span,
                                                  std::chrono::milliseconds bound) {
  if (span * 20 >= bound * 19) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::chrono::duration_cast<std::chrono::microseconds>(span).count() << " us, under "
         << bound.count() << " ms";
}

#endif
