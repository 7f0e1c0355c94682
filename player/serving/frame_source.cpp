#include "frame_source.h"

#include <algorithm>
#include <utility>

#include "arguments.h"

namespace player {

namespace {

// The latest a recorded frame may come after the first, 10^15 microseconds (some 31 years):
// far past any capture, and near enough that its time, slowed by every --speed, stays in range.
constexpr std::uint64_t kLatestRecordedUs = 1000000000000000ULL;

}  // namespace

FrameSource::FrameSource(const PlayerOptions& options, stream::Recording recording)
    : pacing_(options.pacing), speed_(options.speed) {
  if (!options.replay.empty() || !options.frames.empty()) {
    count_ = recording.count();
    frames_ = std::move(recording.frames);
    times_us_ = std::move(recording.microseconds);
    ends_ = !options.loop;
    refuse_unreachable_times(options.replay);
  } else {
    // Made once, so that serving a frame is a copy.
    count_ = static_cast<std::size_t>(stream::motion_period(options.motion));
    frames_.resize(count_ * stream::kFrameSize);
    for (std::size_t n = 0; n < count_; ++n) {
      stream::motion_frame(options.motion, n, &frames_[n * stream::kFrameSize]);
    }
  }
  if (pacing_ == Pacing::kRate) period_us_ = 1e6 / options.hz;
  choose_window(options);
  if (pacing_ == Pacing::kRecorded && options.loop) {
    // A pass lasts from its first frame to its last and one mean interval more, so the
    // first frame of the next pass follows as the others did.
    loop_us_ = recorded_pass_us(times_us_, first_, span_);
    if (loop_us_ <= 0) {
      fail(kExitBadArgument,
           "--push recorded --loop needs a recording whose frames span some time: " +
               options.replay + " holds " + std::to_string(span_) +
               " frame(s) received at one moment" +
               (options.start.given || options.duration.given ? " in the window" : ""));
    }
  }
}

void FrameSource::choose_window(const PlayerOptions& options) {
  const bool recording = !options.replay.empty();
  recorded_ = recording;
  WindowSource source;
  source.name = recording ? options.replay : options.frames;
  if (recording) source.times = &times_us_;
  if (!options.frames.empty()) source.count = count_;
  source.hz = pacing_ == Pacing::kRate ? options.hz : 0;
  Window window;
  const std::string wrong = resolve_window(options.start, options.duration, source, window);
  if (!wrong.empty()) fail(kExitBadArgument, wrong);
  first_ = window.first;
  span_ = window.count;
  // A source with an end (a file's frames, or a window's) ends there unless looped.
  ends_ = span_ != kEndless && !options.loop;
  if (options.duration.given) {
    end_reason_ = "the window ended (--duration " + cli::quoted(options.duration.text) + ")";
  }
}

void FrameSource::refuse_unreachable_times(const std::string& path) const {
  if (times_us_.back() - times_us_.front() <= kLatestRecordedUs) return;
  // The times never decrease: the first past the bound is found by halves.
  const auto late =
      std::upper_bound(times_us_.begin(), times_us_.end(), times_us_.front() + kLatestRecordedUs);
  const auto index = static_cast<std::uint64_t>(late - times_us_.begin());
  fail(kExitBadArgument,
       "--replay " + path + ": byte " +
           std::to_string(stream::kRecordingHeaderSize + index * stream::kRecordingEntrySize) +
           ": frame " + std::to_string(index + 1) + " comes " +
           std::to_string(*late - times_us_.front()) + " microseconds after the first, past the " +
           std::to_string(kLatestRecordedUs) + " (31 years) that a replay reaches");
}

bool FrameSource::has(std::uint64_t n) const { return !ends_ || n < span_; }

const char* FrameSource::frame(std::uint64_t n) const {
  return frames_.data() + static_cast<std::size_t>(index(n) % count_) * stream::kFrameSize;
}

long long FrameSource::due_us(std::uint64_t n) const {
  double due = 0;
  if (pacing_ == Pacing::kRate) due = static_cast<double>(n) * period_us_;
  if (pacing_ == Pacing::kRecorded) {
    // Recorded times count from the window's first frame, which goes at the connect.
    const std::uint64_t pass = n / span_;
    const std::uint64_t offset =
        times_us_[static_cast<std::size_t>(index(n))] - times_us_[static_cast<std::size_t>(first_)];
    due = (static_cast<double>(pass) * loop_us_ + static_cast<double>(offset)) / speed_;
  }
  // Recorded times are bounded, but passes of a loop are not: past the bound a frame is as
  // good as never due, and the conversion stays defined.
  return due < static_cast<double>(kLatestDueUs) ? static_cast<long long>(due) : kLatestDueUs;
}

}  // namespace player
