// The part of a source that every connection is served, from --start and --duration: a point
// and a length given as frames ("#300") for any source, or as seconds for a recording
// (from its first frame's recorded time) and for a motion pushed at a rate (seconds × HZ
// frames).
#ifndef PLAYER_SOURCE_WINDOW_H
#define PLAYER_SOURCE_WINDOW_H

#include <cstdint>
#include <string>
#include <vector>

namespace player {

// A window's count when it has no end: a motion, or a looped source without --duration.
constexpr std::uint64_t kEndless = ~std::uint64_t{0};

// The largest frame number or count that "#N" may give, and the most seconds.
constexpr long kMostWindowFrames = 1000000000;
constexpr double kMostWindowSeconds = 1000000;

// A point or a length as the command line gave it.
struct WindowPoint {
  bool given = false;
  bool frames = false;  // "#N"; else seconds
  std::uint64_t frame = 0;
  double seconds = 0;
  std::string text;  // as given, for messages
};

// Reads text, the value of option, into point: "#N" or seconds, a length above zero when
// length is set. "" if it is one, else why not.
std::string read_window_point(const std::string& option, const std::string& text, bool length,
                              WindowPoint& point);

// What the window's arithmetic needs to know of the source.
struct WindowSource {
  std::string name;                                   // a file's path, for messages
  const std::vector<std::uint64_t>* times = nullptr;  // a recording's times
  // Without times, how many frames the source holds (frames from text), 0 for a motion's
  // endless frames.
  std::uint64_t count = 0;
  double hz = 0;  // frames a second when pushed at a rate; 0 on request
};

// The frames that every connection is served: count of them from first on.
struct Window {
  std::uint64_t first = 0;
  std::uint64_t count = kEndless;
};

// The window that start and duration give on source, into window; "" if there is one, else
// the refusal: a point past a file's end (naming its length), seconds for a source without
// times served on request, a window that holds no frame.
std::string resolve_window(const WindowPoint& start, const WindowPoint& duration,
                           const WindowSource& source, Window& window);

// How long a recording lasts, in microseconds: from its first frame to its last and one mean
// interval more, the time its last frame holds (0 for a single frame).
std::uint64_t recording_length_us(const std::vector<std::uint64_t>& times);

// How long one pass of count recorded frames from first lasts when replayed at their times
// with --loop: their span and one mean interval more, so that the next pass's first frame
// follows as the others did; 0 if they span no time.
double recorded_pass_us(const std::vector<std::uint64_t>& times, std::uint64_t first,
                        std::uint64_t count);

// A time as the progress line shows it, minutes, seconds and tenths cut (never rounded up):
// "00:41.1", "105:00.0".
std::string clock_text(std::uint64_t microseconds);

}  // namespace player

#endif
