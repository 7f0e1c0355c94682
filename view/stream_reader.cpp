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

// The end's words on standard error, said once while they stay the same: a source that
// accepts and closes at once would repeat them at every --reconnect. How many times they
// came again is said when they change, and at the end of the run.
class EndLine {
 public:
  EndLine() = default;
  ~EndLine() { say_repeats(); }
  EndLine(const EndLine&) = delete;
  EndLine& operator=(const EndLine&) = delete;

  void say(const std::string& words) {
    if (words == said_) {
      ++repeats_;
      return;
    }
    say_repeats();
    write_line(words);
    said_ = words;
  }

 private:
  void say_repeats() {
    if (repeats_ == 0) return;
    write_line("the line above came " + std::to_string(repeats_) +
               (repeats_ == 1 ? " more time" : " more times"));
    repeats_ = 0;
  }

  static void write_line(const std::string& text) {
    std::fprintf(stderr, "joint_view: %s\n", text.c_str());
    // Ignored: a standard error that cannot be written loses the line, and the page still
    // says it.
    (void)std::fflush(stderr);
  }

  std::string said_;
  long repeats_ = 0;
};

}  // namespace

void read_stream(const Options& options, FrameFeed& feed) {
  EndLine end_line;
  StreamState state;
  state.source = client::source_address(options.host, options.port);
  state.pacing = pacing_of(options);
  feed.publish_state(state_event(state));  // connecting, for the first time
  for (;;) {
    SourceConnection source;
    std::string words;
    if (source.open(options.host, options.port, options.timeout_ms, words)) {
      ++state.connection;
      state.phase = StreamState::Phase::kReading;
      state.words.clear();
      feed.publish_state(state_event(state));
      words = read_frames(source, options, state.connection, feed);
    }
    if (stop_requested()) return;
    state.phase = StreamState::Phase::kEnded;
    state.words = words;
    state.reconnect_ms = options.reconnect_ms;
    feed.publish_state(state_event(state));
    end_line.say(words);
    if (options.reconnect_ms == 0) {
      while (pause_unless_stopped(3600LL * 1000000)) {
      }
      return;
    }
    if (!pause_unless_stopped(static_cast<long long>(options.reconnect_ms) * 1000)) return;
  }
}

}  // namespace view
