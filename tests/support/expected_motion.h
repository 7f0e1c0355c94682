// The frames of the built-in motions as docs/protocol.md states them, computed here from the
// formula with the maths library, apart from the player's own table.
#ifndef TEST_SUPPORT_EXPECTED_MOTION_H
#define TEST_SUPPORT_EXPECTED_MOTION_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

// round(100 * cos(t degrees)) and round(100 * sin(t degrees)).
inline double radians(long degrees) {
  return static_cast<double>(degrees) * 3.14159265358979323846 / 180;
}
inline long hundredths_cos(long t) { return std::lround(100 * std::cos(radians(t))); }
inline long hundredths_sin(long t) { return std::lround(100 * std::sin(radians(t))); }

// Frame n of the circle: joint k at t = (n + 10k) mod 360 degrees, x = k.101 + 0.1 cos t,
// y = k.202 + 0.1 sin t, z = k.303, each as its thousandths' "%.3f," text in 8 bytes.
inline std::string expected_circle_frame(std::uint64_t n) {
  std::string frame;
  for (long k = 0; k < 14; ++k) {
    const long t = static_cast<long>((n % 360 + 10 * static_cast<std::uint64_t>(k)) % 360);
    const long thousandths[3] = {1000 * k + 101 + hundredths_cos(t),
                                 1000 * k + 202 + hundredths_sin(t), 1000 * k + 303};
    for (const long v : thousandths) {
      char slot[16];
      const int length = std::snprintf(slot, sizeof slot, "%ld.%03ld,", v / 1000, v % 1000);
      std::string text(slot, static_cast<std::size_t>(length));
      text.resize(8, '\0');
      frame += text;
    }
  }
  return frame;
}

// Each motion of the joints' own places that docs/protocol.md gives: its name, the period its
// formula repeats after, and its frame n.
struct PlacesMotion {
  const char* name;
  std::uint64_t period;
  std::string (*frame)(std::uint64_t n);
};
inline const PlacesMotion kPlacesMotions[] = {{"circle", 360, expected_circle_frame}};

#endif
