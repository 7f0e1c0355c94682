// A recording written out by hand, byte by byte, apart from the stream library's writer:
// "JOINTREC", version 1, frame size 336 (0x150), then each frame behind its time in
// microseconds, all little-endian.
#ifndef TEST_SUPPORT_RECORDING_BYTES_H
#define TEST_SUPPORT_RECORDING_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline const std::string kRecordingHeader("JOINTREC\x01\0\0\0\x50\x01\0\0", 16);

// value's low bytes, the lowest first.
inline std::string little_endian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// The header, then frames[i] behind times[i].
inline std::string recording(const std::vector<std::string>& frames,
                             const std::vector<std::uint64_t>& times) {
  std::string bytes = kRecordingHeader;
  for (std::size_t i = 0; i < frames.size(); ++i) bytes += little_endian(times[i], 8) + frames[i];
  return bytes;
}

#endif
