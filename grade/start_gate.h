// Where the first client of a run stands: the other cases (or runs) wait until it has
// started, so that a COMMAND that cannot be run is said once, before them, with status 2.
#ifndef GRADE_START_GATE_H
#define GRADE_START_GATE_H

#include <atomic>
#include <string>

#include "process.h"
#include "sockets.h"

namespace grade {

class StartGate {
 public:
  // Takes the first client's start, as run_client tells it: the gate opens, or is refused
  // with the reason the client could not be started. Later calls change nothing.
  void first_started(const ClientRun& run) {
    if (state_.load() != kShut) return;
    if (!run.started && !run.interrupted && !run.start_error.empty()) {
      refusal_ = run.start_error;
      state_.store(kRefused);
    } else {
      state_.store(kOpen);
    }
  }
  // Opens it, for a first case that ended without trying its client.
  void open() {
    int shut = kShut;
    (void)state_.compare_exchange_strong(shut, kOpen);
  }
  // Waits until it is open; false if it was refused or a stop was requested.
  [[nodiscard]] bool wait() const {
    while (state_.load() == kShut && pause_for(1000)) {
    }
    return state_.load() == kOpen && !interrupted();
  }
  [[nodiscard]] bool refused() const { return state_.load() == kRefused; }
  // Why the first client could not be started, once refused.
  [[nodiscard]] const std::string& refusal() const { return refusal_; }

 private:
  enum { kShut, kOpen, kRefused };
  std::atomic<int> state_{kShut};
  std::string refusal_;
};

}  // namespace grade

#endif
