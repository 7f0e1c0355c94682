/*
 * Turns the --start and --duration texts into a first frame and a frame count. read_window_point
 * parses each option by itself, then resolve_window checks the two together against the source: a
 * recording is searched by its frame times, anything else is worked out from its frame count and
 * rate. Refusals come back as text, and the window is to be used only after "". The remaining
 * functions measure recorded spans and format times for both messages and display.
 */
#include "source_window.h"

#include <algorithm>
#include <cmath>

#include "arguments.h"

namespace player {

namespace {

using cli::quoted;

// Seconds as whole microseconds, the recording's own unit.
std::uint64_t microseconds_of(double seconds) {
  // Rounds instead of cutting, since a decimal such as 0.29 may have a product just below the
  // whole microsecond.
  return static_cast<std::uint64_t>(std::llround(seconds * 1e6));
}

// "FILE: it holds 12 frames, 00:00.4", the length a refusal names.
std::string length_of(const WindowSource& source) {
  const std::size_t count = source.times->size();
  return source.name + ", which holds " + cli::counted(count, "frame") + " lasting " +
         clock_text(recording_length_us(*source.times));
}

// The window of a recording; "" or the refusal.
std::string recording_window(const WindowPoint& start, const WindowPoint& duration,
                             const WindowSource& source, Window& window) {
  const std::vector<std::uint64_t>& times = *source.times;
  const std::uint64_t count = times.size();
  const std::uint64_t length_us = recording_length_us(times);
  std::uint64_t start_us = 0;
  if (start.frames) {
    if (start.frame >= count)
      return "--start " + quoted(start.text) + " is past the end of " + length_of(source);
    window.first = start.frame;
  } else if (start.given) {
    // Kept as the point asked for, not the time of the frame found, because a duration in seconds
    // is measured from it. With frames at 0, 100000 and 200000, --start 0.05 picks frame 1, and
    // --duration 0.1 then ends at 150000, which leaves one frame.
    start_us = microseconds_of(start.seconds);
    // The first frame received at or after the point.
    const auto at = std::find_if(times.begin(), times.end(),
                                 [&](std::uint64_t t) { return t - times.front() >= start_us; });
    if (at == times.end()) {
      return "--start " + quoted(start.text) + " is past the end of " + length_of(source);
    }
    window.first = static_cast<std::uint64_t>(at - times.begin());
  }
  if (!duration.given) {
    window.count = count - window.first;
    return "";
  }
  std::string reach = "--duration " + quoted(duration.text) +
                      (start.given ? " from --start " + quoted(start.text) : std::string()) +
                      " reaches past the end of " + length_of(source);
  if (duration.frames) {
    // The subtraction cannot wrap for a given start, which was refused above unless it lies inside
    // the recording.
    if (duration.frame > count - window.first) return reach;
    window.count = duration.frame;
    return "";
  }
  // Seconds from the point given (a frame's own time when the point is a frame).
  if (start.frames) start_us = times[static_cast<std::size_t>(window.first)] - times.front();
  const std::uint64_t end_us = start_us + microseconds_of(duration.seconds);
  // Ending exactly at the length is allowed, so a duration equal to the whole recording is
  // accepted. A single frame has length 0, so no duration in seconds fits it.
  if (end_us > length_us) return reach;
  // The end is exclusive: a frame recorded exactly at end_us is left out, so windows that follow
  // one another share no frame.
  std::uint64_t last = window.first;
  while (last < count && times[static_cast<std::size_t>(last)] - times.front() < end_us) ++last;
  // Happens when the duration ends before the first frame found: from 0.05 for 0.04 s ends at
  // 90000, ahead of a frame at 100000.
  if (last == window.first) {
    return "--duration " + quoted(duration.text) + " holds no frame of " + source.name +
           ": its next frame after the start comes later";
  }
  window.count = last - window.first;
  return "";
}

// Seconds as frames of a motion pushed at hz.
std::uint64_t frames_at(double seconds, double hz) {
  // Rounds to the nearest frame, so 0.001 s at 120 Hz (0.12) gives 0: a valid start, but refused
  // as a duration.
  return static_cast<std::uint64_t>(std::llround(seconds * hz));
}

}  // namespace

std::string read_window_point(const std::string& option, const std::string& text, bool length,
                              WindowPoint& point) {
  // Clears what an earlier call left. After a refusal, given and text are set but the numbers stay
  // 0, so the result must be checked before point is used.
  point = WindowPoint{};
  point.text = text;
  point.given = true;
  // Frame numbers start at 0, so "#0" is a valid start, but a length needs at least one frame.
  const long low = length ? 1 : 0;
  if (!text.empty() && text[0] == '#') {
    long frame = 0;
    if (!cli::whole_number(text.substr(1), low, kMostWindowFrames, frame)) {
      return option + " must be a frame as #N, N a whole number from " + std::to_string(low) +
             " to " + std::to_string(kMostWindowFrames) + ", or seconds, not " + quoted(text);
    }
    point.frames = true;
    point.frame = static_cast<std::uint64_t>(frame);
    return "";
  }
  double seconds = 0;
  if (!cli::decimal_number(text, 0, kMostWindowSeconds, seconds) || (length && seconds <= 0)) {
    return option + " must be seconds, a number " + (length ? "above 0 up to " : "from 0 to ") +
           cli::number_text(kMostWindowSeconds) + ", or a frame as #N, not " + quoted(text);
  }
  point.seconds = seconds;
  return "";
}

std::string resolve_window(const WindowPoint& start, const WindowPoint& duration,
                           const WindowSource& source, Window& window) {
  window = Window{};
  if (source.times != nullptr) return recording_window(start, duration, source, window);
  const std::uint64_t count = source.count;
  // When both are in seconds, the start is the one named in the refusal.
  const WindowPoint* in_seconds = start.given && !start.frames         ? &start
                                  : duration.given && !duration.frames ? &duration
                                                                       : nullptr;
  if (in_seconds != nullptr && source.hz <= 0) {
    return std::string(in_seconds == &start ? "--start " : "--duration ") +
           quoted(in_seconds->text) + " is in seconds, which " +
           (count > 0 ? "frames without times served on request have"
                      : "a motion served on request has") +
           " no clock for: give frames as #N, or --push HZ";
  }
  // A start in seconds gets here only with a rate above 0, as the check before has refused the
  // others.
  if (start.given) window.first = start.frames ? start.frame : frames_at(start.seconds, source.hz);
  const std::string holds = source.name + ", which holds " + cli::counted(count, "frame");
  // A count of 0 means endless frames, so this limit and those below are skipped for it.
  if (count > 0 && window.first >= count) {
    return "--start " + quoted(start.text) + " is past the end of " + holds;
  }
  // An endless source keeps kEndless from the reset unless a duration replaces it.
  if (count > 0) window.count = count - window.first;
  if (duration.given) {
    const std::uint64_t frames =
        duration.frames ? duration.frame : frames_at(duration.seconds, source.hz);
    if (frames == 0) {
      return "--duration " + quoted(duration.text) + " is less than one frame at --push " +
             cli::number_text(source.hz);
    }
    if (count > 0 && frames > window.count) {
      return "--duration " + quoted(duration.text) +
             (start.given ? " from --start " + quoted(start.text) : std::string()) +
             " reaches past the end of " + holds;
    }
    window.count = frames;
  }
  return "";
}

std::uint64_t recording_length_us(const std::vector<std::uint64_t>& times) {
  // Fewer than two times have no interval to average, and an empty list has no front or back to
  // read.
  if (times.size() < 2) return 0;
  // The times must not run backwards, or this unsigned difference would wrap. For 0, 10 and 25 the
  // span is 25 over 2 gaps; the mean of 12.5 is rounded to 13, giving 38.
  const std::uint64_t span = times.back() - times.front();
  const std::uint64_t gaps = times.size() - 1;
  // Rounded to the nearest microsecond, as the recording's times are.
  return span + (span + gaps / 2) / gaps;
}

double recorded_pass_us(const std::vector<std::uint64_t>& times, std::uint64_t first,
                        std::uint64_t count) {
  if (count < 2) return 0;
  // Both indexes must lie inside times, so count has to be a resolved one, not kEndless. The mean
  // interval is taken over these frames alone and keeps its fraction, unlike the recording's
  // length.
  const auto span = static_cast<double>(times[static_cast<std::size_t>(first + count - 1)] -
                                        times[static_cast<std::size_t>(first)]);
  return span + span / static_cast<double>(count - 1);
}

// Works in whole tenths, 600 to the minute: 41199999 gives 411, shown as "00:41.1". Minutes are
// not wrapped into hours.
std::string clock_text(std::uint64_t microseconds) {
  const std::uint64_t tenths = microseconds / 100000;
  const std::uint64_t seconds = tenths / 10 % 60;
  const std::string minutes = std::to_string(tenths / 600);
  return (minutes.size() < 2 ? "0" : "") + minutes + ":" + (seconds < 10 ? "0" : "") +
         std::to_string(seconds) + "." + std::to_string(tenths % 10);
}

}  // namespace player
