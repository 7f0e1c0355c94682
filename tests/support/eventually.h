// The one wait of the tests and the benchmark for something that comes to hold.
#ifndef TEST_SUPPORT_EVENTUALLY_H
#define TEST_SUPPORT_EVENTUALLY_H

#include <chrono>
#include <thread>

// Checks condition every 10 ms until it holds or limit has passed; whether it came to hold.
template <typename Condition>
bool eventually(std::chrono::milliseconds limit, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

#endif
