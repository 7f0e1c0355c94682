#include "frame_source.h"

#include <utility>

FrameSource::FrameSource(const PlayerOptions& options, stream::Recording recording)
    : pacing_(options.pacing), speed_(options.speed) {
  if (!options.replay.empty() || !options.frames.empty()) {
    count_ = recording.count();
    frames_ = std::move(recording.frames);
    times_us_ = std::move(recording.microseconds);
    ends_ = !options.loop;
  } else {
    // Made once, so that serving a frame is a copy.
    count_ = static_cast<std::size_t>(stream::motion_period(options.motion));
    frames_.resize(count_ * stream::kFrameSize);
    for (std::size_t n = 0; n < count_; ++n) {
      stream::motion_frame(options.motion, n, &frames_[n * stream::kFrameSize]);
    }
  }
  if (pacing_ == Pacing::kRate) period_us_ = 1e6 / options.hz;
  if (pacing_ == Pacing::kRecorded && options.loop) {
    // A pass lasts from its first frame to its last and one mean interval more, so the
    // first frame of the next pass follows as the others did.
    const auto span = static_cast<double>(times_us_.back() - times_us_.front());
    if (count_ < 2 || span <= 0) {
      fail(kExitBadArgument,
           "--push recorded --loop needs a recording whose frames span some time: " +
               options.replay + " holds " + std::to_string(count_) +
               " frame(s) received at one moment");
    }
    loop_us_ = span + span / static_cast<double>(count_ - 1);
  }
}

bool FrameSource::has(std::uint64_t n) const { return !ends_ || n < count_; }

const char* FrameSource::frame(std::uint64_t n) const {
  return frames_.data() + static_cast<std::size_t>(n % count_) * stream::kFrameSize;
}

long long FrameSource::due_us(std::uint64_t n) const {
  if (pacing_ == Pacing::kRate) return static_cast<long long>(static_cast<double>(n) * period_us_);
  if (pacing_ == Pacing::kRecorded) {
    const std::uint64_t pass = n / count_;
    const std::uint64_t offset =
        times_us_[static_cast<std::size_t>(n % count_)] - times_us_.front();
    return static_cast<long long>(
        (static_cast<double>(pass) * loop_us_ + static_cast<double>(offset)) / speed_);
  }
  return 0;
}
