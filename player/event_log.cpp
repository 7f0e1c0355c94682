#include "event_log.h"

#include <cstdio>

const char* plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

void EventLog::connected(long id, const std::string& peer) const {
  if (quiet_) return;
  std::fprintf(stderr, "client %ld (%s) connected\n", id, peer.c_str());
}

void EventLog::departed(long id, const std::string& peer, std::uint64_t frames,
                        const std::string& how) const {
  if (quiet_) return;
  std::fprintf(stderr, "client %ld (%s) left after %s frame%s: %s\n", id, peer.c_str(),
               std::to_string(frames).c_str(), plural(frames), how.c_str());
}

void EventLog::fault(long id, const std::string& peer, const std::string& what) const {
  if (quiet_) return;
  std::fprintf(stderr, "client %ld (%s) %s\n", id, peer.c_str(), what.c_str());
}

void EventLog::seed_drawn(std::uint64_t seed) const {
  if (quiet_) return;
  std::fprintf(stderr, "joint_player: faults drawn with --seed %s\n", std::to_string(seed).c_str());
}

void EventLog::trouble(const std::string& what) {
  std::fprintf(stderr, "joint_player: %s\n", what.c_str());
}

void EventLog::summary(long clients, std::uint64_t frames) {
  std::printf("%ld client%s served, %s frame%s sent\n", clients,
              plural(static_cast<std::uint64_t>(clients)), std::to_string(frames).c_str(),
              plural(frames));
  // Ignored: standard output may be closed, and the run ends the same.
  (void)std::fflush(stdout);
}
