#include "event_log.h"

#include <cstdio>

#include "arguments.h"

namespace player {

using cli::counted;

void EventLog::start_writer() { writer_ = std::make_unique<LogWriter>(); }

void EventLog::start_frame_times(long descriptor) {
  // Read once the client has gone: its lines need not go as they come.
  times_ = std::make_unique<LogWriter>(descriptor, true);
}

void EventLog::frame_sent(long id, std::uint64_t k, long long us) const {
  if (times_)
    times_->write(std::to_string(id) + " " + std::to_string(k) + " " + std::to_string(us) + "\n");
}

void EventLog::progress(const std::string& text, long long now_us) const {
  if (!progress_on_ || !writer_ || !progress_.due(now_us)) return;
  const std::string bytes = progress_.draw(text, now_us);
  if (!bytes.empty()) writer_->write(bytes);
}

void EventLog::finish() {
  if (progress_on_ && writer_) {
    const std::string bytes = progress_.clear();
    if (!bytes.empty()) writer_->write(bytes);
  }
  progress_on_ = false;
  writer_.reset();
  times_.reset();
}

void EventLog::line(const std::string& text) const {
  if (writer_) {
    // Through the same queue as the progress line, so that the two never interleave.
    writer_->write((progress_on_ ? progress_.clear() : std::string()) + text + "\n");
  } else {
    // Ignored: before serving a line that cannot go is lost, and the run goes on.
    (void)std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void EventLog::connected(long id, const std::string& peer) const {
  if (quiet_) return;
  line("client " + std::to_string(id) + " (" + peer + ") connected");
}

void EventLog::departed(long id, const std::string& peer, std::uint64_t frames,
                        const std::string& how) const {
  if (quiet_) return;
  line("client " + std::to_string(id) + " (" + peer + ") left after " + counted(frames, "frame") +
       ": " + how);
}

void EventLog::fault(long id, const std::string& peer, const std::string& what) const {
  if (quiet_) return;
  line("client " + std::to_string(id) + " (" + peer + ") " + what);
}

void EventLog::seed_drawn(std::uint64_t seed) const {
  if (quiet_) return;
  line("joint_player: faults drawn with --seed " + std::to_string(seed));
}

void EventLog::now(long id, const std::string& peer, std::uint64_t frames, std::size_t waiting,
                   const std::string& phase) const {
  line("client " + std::to_string(id) + " (" + peer + ") now: " + counted(frames, "frame") +
       " sent, " + counted(waiting, "byte") + " waiting in the player, phase " + phase);
}

void EventLog::trouble(const std::string& what) const { line("joint_player: " + what); }

void EventLog::summary(long clients, std::uint64_t frames) {
  std::printf("%s served, %s sent\n",
              counted(static_cast<std::uint64_t>(clients), "client").c_str(),
              counted(frames, "frame").c_str());
  // Ignored: standard output may be closed, and the run ends the same.
  (void)std::fflush(stdout);
}

}  // namespace player
