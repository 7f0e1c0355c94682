// What every connection is sent, frame by frame, and when: the source and the pacing that
// the command line chose, the same for each connection.
#ifndef PLAYER_FRAME_SOURCE_H
#define PLAYER_FRAME_SOURCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "recording.h"

namespace player {

// 2^62 microseconds, past any run: a frame due later is as good as never due, and the time
// is far enough from the end of the range that the connect time and a hold can be added to it.
constexpr long long kLatestDueUs = 4611686018427387904LL;

class FrameSource {
 public:
  // The frames of options' motion, or of recording when options name one to replay or a
  // file of frames; a recording and options that cannot go together end the run with
  // status 2.
  FrameSource(const PlayerOptions& options, stream::Recording recording);

  // Whether frame n exists: a recording played once has as many frames as it holds.
  [[nodiscard]] bool has(std::uint64_t n) const;
  // Frame n's 336 bytes; only for a frame that exists.
  [[nodiscard]] const char* frame(std::uint64_t n) const;
  // Whether frames go out unasked, at the times that due_us gives.
  [[nodiscard]] bool pushed() const { return pacing_ != Pacing::kRequests; }
  // When frame n falls due, in microseconds after the connection began.
  [[nodiscard]] long long due_us(std::uint64_t n) const;
  // For the progress line: whether the source is a recording, where a connection's frame n
  // lies in it (its recorded time after the first, or its frame number in the source), and
  // the recording's length.
  [[nodiscard]] bool recorded() const { return recorded_; }
  [[nodiscard]] std::uint64_t place_us(std::uint64_t n) const {
    return times_us_[static_cast<std::size_t>(index(n))] - times_us_.front();
  }
  [[nodiscard]] std::uint64_t place_frame(std::uint64_t n) const { return index(n); }
  [[nodiscard]] std::uint64_t length_us() const { return recording_length_us(times_us_); }
  // The departure line's reason when a connection has had every frame.
  [[nodiscard]] const std::string& end_reason() const { return end_reason_; }

 private:
  // Ends the run with status 2 if a recorded frame comes later after the first than any replay
  // can reach; path names the recording.
  void refuse_unreachable_times(const std::string& path) const;
  // The window from --start and --duration; one that cannot be ends the run with status 2.
  void choose_window(const PlayerOptions& options);

  // Every distinct frame, one after another: a motion repeats after them, a recording ends
  // or starts over.
  std::string frames_;
  std::size_t count_ = 0;
  bool ends_ = false;
  std::vector<std::uint64_t> times_us_;  // a recording's
  Pacing pacing_ = Pacing::kRequests;
  double period_us_ = 0;  // between frames at a fixed rate
  double loop_us_ = 0;    // the length of one pass of a recording, with --loop
  double speed_ = 1;
  // The window every connection is served: span_ frames of the source from first_ on (a
  // connection's frame n is the source's first_ + n, or first_ + n % span_ once looped).
  std::uint64_t first_ = 0;
  std::uint64_t span_ = kEndless;
  std::string end_reason_ = "the recording ended";
  bool recorded_ = false;

  [[nodiscard]] std::uint64_t index(std::uint64_t n) const {
    return first_ + (span_ == kEndless ? n : n % span_);
  }
};

}  // namespace player

#endif
