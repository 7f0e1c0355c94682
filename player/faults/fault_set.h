// The faults of a run and of one connection. A plan says which faults hold from which frame
// on: the command line's from frame 0, or a scenario's phases, for every connection or for
// one client. A connection's set asks each fault of its phase the step's questions and puts
// their answers together; it keeps the record of the stream (the frames made, which source
// frame each was, the bytes gone), from which each phase counts its frames and bytes.
#ifndef PLAYER_FAULT_SET_H
#define PLAYER_FAULT_SET_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fault.h"

namespace player {

// The faults that hold from frame from on, in the fault table's order.
struct FaultPhase {
  struct Entry {
    std::shared_ptr<const FaultRecipe> recipe;
    int kind = 0;      // its entry in the fault table
    std::string word;  // as a scenario writes it: "latency 20:5"
  };
  std::uint64_t from = 0;
  std::vector<Entry> faults;
  std::string text;  // as a scenario writes it ("latency 20:5", "none"); "" on the command line
};

// What a run asks of the faults.
struct FaultPlan {
  std::vector<FaultPhase> phases;  // by frame, the first from 0; empty: no fault at all
  // The phases of clients with rules of their own, by the client's number.
  std::vector<std::pair<long, std::vector<FaultPhase>>> clients;
  bool scenario = false;    // the phases come from --scenario
  std::uint64_t seed = 0;   // of the random choices
  bool seed_given = false;  // else the seed comes from the clock, and is shown

  // Whether some phase holds a fault or gives way to another: a scenario of one "none"
  // costs nothing, as no fault.
  [[nodiscard]] bool any() const;
  // Whether some choice is left to chance, which the seed then decides.
  [[nodiscard]] bool random() const;
  // The phase of the command line's faults, made when the first is given.
  FaultPhase& command_line();
  // The phases that connection number id goes through, by frame.
  [[nodiscard]] const std::vector<FaultPhase>& for_client(long id) const;
};

// The faults of one connection, made only for a run that asks for some.
class FaultSet {
 public:
  // For connection number id; plan outlives it.
  FaultSet(const FaultPlan& plan, long id);

  // The frame step, first: whether the frame before next, the source's next frame in order,
  // goes once more in its place, as a fault of its phase may ask.
  [[nodiscard]] bool again(std::uint64_t next) const;
  // Then, for the frame that goes, n of the source: whether it is made, and when, due at
  // due_us without faults, the faults' clocks counting from start_us. Frame n of a later
  // phase starts that phase first.
  [[nodiscard]] FrameAnswer frame(std::uint64_t n, long long due_us, long long start_us,
                                  long long now_us);
  // Whether some fault may hold a frame past its due time (so a frame asked for is then
  // timed by its request).
  [[nodiscard]] bool holds() const { return holds_; }
  // Frame n is made, its kFrameSize bytes at frame: damaged where a fault asks, and the
  // stream's record moves on by a frame.
  void made(std::uint64_t n, char* frame);
  // A frame made outside the faults, as a pause answers a request: it takes its place in the
  // stream's record, as it is.
  void made_as_it_is();

  // The send step, with waiting bytes waiting. The answer's end is one that has come
  // (end_bytes <= the bytes gone) only when it is the connection's end: a stall at that very
  // byte comes first.
  [[nodiscard]] SendAnswer send(std::size_t waiting, long long start_us, long long now_us);
  // Counts a send of bytes.
  void sent(std::size_t bytes);
  // The departure line's reason for the end that answer gave.
  [[nodiscard]] static std::string ending_reason(const SendAnswer& answer);

  // The phase that holds now, for the view: "from N: FAULTS".
  [[nodiscard]] std::string phase_now() const;

  // The line that tells of a stall before frame n, the first time only ("" after).
  std::string stall_news(std::uint64_t n, const FrameAnswer& answer);

  // Starts the wait before a reset, at now_us, when the last byte has gone.
  void await_reset(long long now_us);
  // Whether the reset may come at now_us, given how many bytes the client's system has yet
  // to acknowledge (-1: the system cannot tell); if not, reset_look_us() says when to look
  // again.
  bool reset_due(long long now_us, long unacknowledged);
  [[nodiscard]] long long reset_look_us() const { return reset_look_us_; }

  // What the faults did to the connection, for the end of its departure line: "" when
  // nothing, else "; faults: ..." (or "; phases: ..." for a scenario).
  [[nodiscard]] std::string account() const;

 private:
  // Moves on to the phase that holds at frame n, when a later one does: its faults start
  // afresh and count from its first frame and byte, and the one before is kept in history_.
  void enter_phase_of(std::uint64_t n);
  void start_phase(std::size_t index);
  // The step of the faults of the phase now for frame n of the source, which it holds.
  [[nodiscard]] FrameStep step_of(std::uint64_t n, long long due_us, long long start_us,
                                  long long now_us) const;
  // The answer of the faults of the phase now, for frame n of the source, which it holds.
  [[nodiscard]] FrameAnswer answer_in_phase(std::uint64_t n, long long due_us, long long start_us,
                                            long long now_us) const;
  [[nodiscard]] std::string phase_account() const;

  const std::vector<FaultPhase>& phases_;
  FaultContext context_;
  bool scenario_ = false;
  std::size_t current_ = 0;  // the phase that holds
  std::vector<std::unique_ptr<Fault>> faults_;
  bool holds_ = false;
  // The record of the stream: the frames made (copies and frames made as they are among
  // them), the source's next frame in order and how many times the one before it went in
  // this phase, the bytes gone, and where the phase began in the bytes, with the frames its
  // faults have made since.
  std::uint64_t made_ = 0;
  std::uint64_t next_ = 0;
  std::uint64_t copies_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t phase_bytes_ = 0;
  std::uint64_t phase_frames_ = 0;
  std::string history_;             // the phases gone through, for the departure line
  const Fault* stalled_ = nullptr;  // the fault that stalled the stream, once told
  long long reset_since_us_ = 0;    // when the last byte before a reset went
  long long reset_look_us_ = 0;     // when to look again whether the client has them all
  long long reset_pause_us_ = 0;
};

}  // namespace player

#endif
