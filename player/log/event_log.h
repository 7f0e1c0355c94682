// What joint_player tells as it runs: a line on standard error for each connect and each
// departure (none with --quiet), and the summary on standard output at the end. Once serving
// has begun, the lines go through a writer of their own, so that an output that takes nothing
// never stalls serving.
#ifndef PLAYER_EVENT_LOG_H
#define PLAYER_EVENT_LOG_H

#include <cstdint>
#include <memory>
#include <string>

#include "log_writer.h"
#include "progress_line.h"

namespace player {

class EventLog {
 public:
  explicit EventLog(bool quiet) : quiet_(quiet) {}

  // From now on lines wait in the writer's queue instead of being written as they come.
  void start_writer();
  // From now on each frame's send time goes to descriptor, through a writer of its own.
  void start_frame_times(long descriptor);
  // "ID K US": client id's frame k (from 1) went whole at us on the monotonic clock.
  void frame_sent(long id, std::uint64_t k, long long us) const;
  [[nodiscard]] bool timing_frames() const { return times_ != nullptr; }
  // From now on one progress line is kept at the foot of standard error, a terminal: each
  // log line takes its place, and it is drawn again after.
  void start_progress() { progress_on_ = true; }
  // Shows text as the progress line, if the line is due (at most 10 times a second).
  void progress(const std::string& text, long long now_us) const;
  // Clears the progress line and lets the writer write what waits (2 s at most), before the
  // summary goes to standard output.
  void finish();

  // "client ID (PEER) connected"
  void connected(long id, const std::string& peer) const;
  // "client ID (PEER) left after N frames: HOW"
  void departed(long id, const std::string& peer, std::uint64_t frames,
                const std::string& how) const;
  // "client ID (PEER) WHAT", for a fault that fires while the client stays.
  void fault(long id, const std::string& peer, const std::string& what) const;
  // "joint_player: faults drawn with --seed N", for a run to repeat with it.
  void seed_drawn(std::uint64_t seed) const;
  // "client ID (PEER) now: N frames sent, B bytes waiting in the player, phase PHASE", for the
  // view of the run; shown even with --quiet.
  void now(long id, const std::string& peer, std::uint64_t frames, std::size_t waiting,
           const std::string& phase) const;
  // A trouble that does not end the run, such as a connection that could not be taken;
  // shown even with --quiet.
  void trouble(const std::string& what) const;
  // "N clients served, M frames sent", once, as the run ends.
  static void summary(long clients, std::uint64_t frames);

 private:
  void line(const std::string& text) const;

  bool quiet_;
  bool progress_on_ = false;
  mutable ProgressLine progress_;
  std::unique_ptr<LogWriter> writer_;
  std::unique_ptr<LogWriter> times_;
};

}  // namespace player

#endif
