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

 private:
  // Ends the run with status 2 if a recorded frame comes later after the first than any replay
  // can reach; path names the recording.
  void refuse_unreachable_times(const std::string& path) const;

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
};

}  // namespace player

#endif
