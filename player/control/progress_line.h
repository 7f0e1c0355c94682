// The one line on standard error that shows a run at a terminal as it goes: who is served,
// how much, where in the source, at what rate, and whether the run is paused. Rewritten in
// place at most 10 times a second; a log line takes its place and it is drawn again below.
#ifndef PLAYER_PROGRESS_LINE_H
#define PLAYER_PROGRESS_LINE_H

#include <cstdint>
#include <string>

namespace player {

// How frames go out, as the line shows it.
enum class Pace { kRequests, kRate, kRecorded };
// Which end of its option's range a key has brought the pace to, if one.
enum class PaceBound { kNone, kLowest, kHighest };

// What the line shows.
struct ProgressFacts {
  long clients = 0;
  std::uint64_t frames_sent = 0;  // in all, by the clients gone and those still served
  // The longest-connected client's place: for a recording, its frame's recorded time after
  // the recording's first and the recording's length; for a motion, its frame's number.
  bool recording = false;
  std::uint64_t place_us = 0;
  std::uint64_t length_us = 0;
  std::uint64_t frame = 0;
  Pace pace = Pace::kRequests;
  double rate = 0;  // frames a second with Pace::kRate, the speed with Pace::kRecorded
  PaceBound bound = PaceBound::kNone;
  const char* bound_option = "";  // whose range it is: "--push", "--speed"
  bool paused = false;
};

// The line's text: "3 clients, 1200 frames sent, 00:41.1 / 05:00.0, 120 Hz, paused", or
// "waiting for clients, ..." with none; a rate at a bound says so: "10000 Hz (the highest
// --push)".
std::string progress_text(const ProgressFacts& facts);

// A number as the line shows a rate: at most two decimals, no trailing zeros ("120",
// "61.44", "0.1").
std::string rate_text(double value);

// The line on the terminal: what was drawn last, and when.
class ProgressLine {
 public:
  // The least time between two rewrites: 10 a second at most.
  static constexpr long long kRewriteUs = 100000;

  // Whether the line may be drawn again at now_us.
  [[nodiscard]] bool due(long long now_us) const {
    return !drawn_ || now_us - drawn_us_ >= kRewriteUs;
  }
  // The bytes that put text in place of what the line shows (spaces over the rest of a
  // longer one), noting the time; "" when it shows text already.
  std::string draw(const std::string& text, long long now_us);
  // The bytes that clear the line for a log line to take its place; the next draw, when
  // due, shows the line again.
  std::string clear();

 private:
  bool drawn_ = false;
  long long drawn_us_ = 0;
  std::string shown_;  // on the terminal now, "" when cleared
};

}  // namespace player

#endif
