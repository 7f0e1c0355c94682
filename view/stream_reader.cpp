#include "stream_reader.h"

#include <cmath>
#include <cstdio>

#include "arguments.h"
#include "end_words.h"
#include "events.h"
#include "frame_layout.h"
#include "page_events.h"
#include "source_connection.h"

namespace view {

namespace {

// How frames are asked for, as the page says it.
std::string pacing_of(const Options& options) {
  if (options.push) return "frames pushed, none asked for";
  return cli::number_text(options.rate) + " frame" + (options.rate == 1 ? "" : "s") +
         " a second asked for";
}

// Reads frames from an open connection until it ends or a stop comes: the words for the end,
// or "" for a stop.
std::string read_frames(SourceConnection& source, const Options& options, long connection,
                        FrameFeed& feed) {
  const long long start = monotonic_microseconds();
  char frame[stream::kFrameSize];
  for (long number = 1;; ++number) {
    if (number > 1 && !options.push) {
      // Each request falls due on a schedule from the connect, as joint_client's do; only
      // the wait is converted, never the whole schedule.
      const double due_us = static_cast<double>(number - 1) / options.rate * 1e6;
      const double early_us = due_us - static_cast<double>(monotonic_microseconds() - start);
      if (early_us > 0 && !pause_unless_stopped(std::llround(early_us))) return "";
      source.request();
    }
    client::FrameCut cut;
    if (!source.read_frame(frame, number, options.timeout_ms, cut)) {
      return stop_requested() ? "" : client::frame_cut_words(cut);
    }
    feed.publish_frame(frame_event(connection, number, frame));
  }
}

}  // namespace

void read_stream(const Options& options, FrameFeed& feed) {
  StreamState state;
  state.source = client::source_address(options.host, options.port);
  state.pacing = pacing_of(options);
  std::string said;  // the last words written on standard error, not repeated while they hold
  feed.publish_state(state_event(state));  // connecting, for the first time
  for (;;) {
    SourceConnection source;
    std::string words;
    if (source.open(options.host, options.port, options.timeout_ms, words)) {
      ++state.connection;
      state.phase = StreamState::Phase::kReading;
      state.words.clear();
      feed.publish_state(state_event(state));
      said.clear();
      words = read_frames(source, options, state.connection, feed);
    }
    if (stop_requested()) return;
    state.phase = StreamState::Phase::kEnded;
    state.words = words;
    state.reconnect_ms = options.reconnect_ms;
    feed.publish_state(state_event(state));
    if (words != said) {
      std::fprintf(stderr, "joint_view: %s\n", words.c_str());
      // Ignored: a standard error that cannot be written loses the line, and the page
      // still says it.
      (void)std::fflush(stderr);
      said = words;
    }
    if (options.reconnect_ms == 0) {
      while (pause_unless_stopped(3600LL * 1000000)) {
      }
      return;
    }
    if (!pause_unless_stopped(static_cast<long long>(options.reconnect_ms) * 1000)) return;
  }
}

}  // namespace view
