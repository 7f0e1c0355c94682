// The faults of a run and of one connection. A plan says which faults hold from which frame
// on: today one phase from frame 0, the command line's, for every connection; its shape has
// room for phases that change at a frame of the stream, and for_client for rules of one
// client. A connection's set asks each fault of its phase the step's one question and puts
// their answers together; frames and bytes are counted from the phase's start.
#ifndef PLAYER_FAULT_SET_H
#define PLAYER_FAULT_SET_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fault.h"

namespace player {

// The faults that hold from frame from on, in the fault table's order, each with its place
// in the departure line.
struct FaultPhase {
  struct Entry {
    std::shared_ptr<const FaultSpec> spec;
    int kind = 0;             // its entry in the fault table
    int departure_place = 0;  // where its part stands in the departure line, lowest first
  };
  std::uint64_t from = 0;
  std::vector<Entry> faults;
};

// What a run asks of the faults.
struct FaultPlan {
  std::vector<FaultPhase> phases;  // by frame, the first from 0; empty: no fault at all
  std::uint64_t seed = 0;          // of the random choices
  bool seed_given = false;         // else the seed comes from the clock, and is shown

  [[nodiscard]] bool any() const { return !phases.empty(); }
  // Whether some choice is left to chance, which the seed then decides.
  [[nodiscard]] bool random() const;
  // The phase of the command line's faults, made when the first is given.
  FaultPhase& command_line();
  // The phase that connection number id starts with.
  [[nodiscard]] const FaultPhase& for_client(long id) const;
};

// The faults of one connection, made only for a run that asks for some.
class FaultSet {
 public:
  // For connection number id; plan outlives it.
  FaultSet(const FaultPlan& plan, long id);

  // The frame step: frame n of the stream (from 0), due at due_us without faults.
  [[nodiscard]] FrameAnswer frame(std::uint64_t n, long long due_us, long long now_us) const;
  // Whether some fault may hold a frame past its due time (so a frame asked for is then
  // timed by its request).
  [[nodiscard]] bool holds() const { return holds_; }
  // Damages frame n, kFrameSize bytes at frame, where a fault asks.
  void shape(std::uint64_t n, char* frame);

  // The send step: sent bytes of the stream have gone, waiting wait. The answer's end is
  // one that has come (end_bytes <= sent) only when it is the connection's end: a stall at
  // that very byte comes first.
  [[nodiscard]] SendAnswer send(std::uint64_t sent, std::size_t waiting, long long start_us,
                                long long now_us);
  // Counts a send of bytes.
  void sent(std::size_t bytes);
  // The departure line's reason for the end that answer gave.
  [[nodiscard]] static std::string ending_reason(const SendAnswer& answer);

  // The line that tells of a stall before frame n, the first time only ("" after).
  std::string stall_news(std::uint64_t n, const FrameAnswer& answer);

  // Starts the wait before a reset, at now_us, when the last byte has gone.
  void await_reset(long long now_us);
  // Whether the reset may come at now_us, given how many bytes the client's system has yet
  // to acknowledge (-1: the system cannot tell); if not, reset_look_us() says when to look
  // again.
  bool reset_due(long long now_us, long unacknowledged);
  [[nodiscard]] long long reset_look_us() const { return reset_look_us_; }

  // What the faults did to a connection that made frames_made frames, for the end of its
  // departure line: "" when nothing, else "; faults: ...".
  [[nodiscard]] std::string account(std::uint64_t frames_made) const;

 private:
  struct Held {
    std::unique_ptr<Fault> fault;
    int departure_place;
  };
  const FaultPhase& phase_;
  std::vector<Held> faults_;
  bool holds_ = false;
  const Fault* stalled_ = nullptr;  // the fault that stalled the stream, once told
  long long reset_since_us_ = 0;    // when the last byte before a reset went
  long long reset_look_us_ = 0;     // when to look again whether the client has them all
  long long reset_pause_us_ = 0;
};

}  // namespace player

#endif
