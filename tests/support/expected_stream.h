// A stream of frames as the player's faults make it, written out apart from the player, for
// the suites to hold what arrives to: frames one after another, repeated, damaged.
#ifndef TEST_SUPPORT_EXPECTED_STREAM_H
#define TEST_SUPPORT_EXPECTED_STREAM_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "expected_frame.h"

// Frame n of a source, by its number from 0.
using Expected = std::function<std::string(std::uint64_t)>;

// The fixed pose, every frame of it.
inline std::string fixed(std::uint64_t /*n*/) { return kFrame; }

// frame with the first byte of slot (from 0) made 'x', as --corrupt-every damages a slot.
inline std::string damaged(std::string frame, std::size_t slot) {
  frame[slot * 8] = 'x';
  return frame;
}

// The first count frames of expected, one after another; with every, damaged as
// --corrupt-every would damage them: in frame n of each every-th (from 1), the first byte of
// slot (n / every - 1) mod 42 becomes 'x'.
inline std::string frames_of(const Expected& expected, std::uint64_t count,
                             std::uint64_t every = 0) {
  std::string bytes;
  for (std::uint64_t n = 1; n <= count; ++n) {
    bytes += every > 0 && n % every == 0 ? damaged(expected(n - 1), (n / every - 1) % 42)
                                         : expected(n - 1);
  }
  return bytes;
}

// The frames of expected that numbers name, one after another: a number given twice is a
// frame that came twice.
inline std::string frames_of(const Expected& expected,
                             std::initializer_list<std::uint64_t> numbers) {
  std::string bytes;
  for (const std::uint64_t n : numbers) bytes += expected(n);
  return bytes;
}

#endif
