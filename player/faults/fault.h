// One fault on demand, as a connection meets it: the questions it answers at each step of
// the connection (a frame about to be made, bytes about to be sent), what it does to a frame,
// and its part of the departure line. Each fault is one entry of fault_table.cpp; a connection
// holds one of each that its phase of the run asks for (fault_set.h).
#ifndef PLAYER_FAULT_H
#define PLAYER_FAULT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace player {

// No limit: a count that a connection never reaches.
constexpr std::uint64_t kNever = ~std::uint64_t{0};

// How a fault ends a connection once its last byte has gone.
enum class Ending { kNone, kOrderly, kReset };

// The frame step, as a fault is asked it, all counted from its phase's first frame and byte:
// first, with n the source's next frame in order and copies the times the frame before it has
// gone, whether that one goes once more in its place; then, with n the frame chosen, whether
// it goes and when. It would begin at start_byte of the phase, falls due at due_us without
// faults (by the clock when pushed, at its request when asked for), for a connection whose
// faults' clocks count from start_us; now_us is the time now, all in the clock's
// microseconds.
struct FrameStep {
  std::uint64_t n = 0;
  std::uint64_t copies = 0;
  std::uint64_t start_byte = 0;
  long long due_us = 0;
  long long start_us = 0;
  long long now_us = 0;
};

// What the faults say of that frame: made at at_us (due_us, or later if held), or none: the
// stream stalls before it, or ends before it.
struct FrameAnswer {
  enum class Kind { kMake, kStall, kNone };
  Kind kind = Kind::kMake;
  long long at_us = 0;
  const class Fault* by = nullptr;  // the fault that stalled or ended it
};

// Bytes about to be sent: how many of the phase's bytes have gone, how many wait, when the
// connection began, and the time now.
struct SendStep {
  std::uint64_t sent = 0;
  std::size_t waiting = 0;
  long long start_us = 0;
  long long now_us = 0;
};

// What the faults say of that send: at most bytes may go now (0: none); when none may, more
// may at again_us (-1: not by the clock); and the connection ends, as how says, once the
// phase's bytes reach end_bytes.
struct SendAnswer {
  std::size_t bytes = 0;
  long long again_us = -1;
  std::uint64_t end_bytes = kNever;
  Ending how = Ending::kNone;
  const class Fault* by = nullptr;  // the fault that ends it
};

// Where a fault's random choices come from: the run's seed and the connection's number, so
// that a run with the same seed repeats on both systems.
struct FaultContext {
  std::uint64_t seed = 0;
  long connection = 0;

  // A number drawn for salt (one per kind of choice) at place (a frame, a byte).
  [[nodiscard]] std::uint64_t draw(std::uint64_t salt, std::uint64_t place) const;
};

// A fault on one connection. Every question has an answer that changes nothing, so a fault
// answers only those it has a part in: a new kind of fault is a new answer, never a new
// question of the connection.
class Fault {
 public:
  Fault() = default;
  virtual ~Fault() = default;
  Fault(const Fault&) = delete;
  Fault& operator=(const Fault&) = delete;

  // Whether the frame before step.n goes once more, in step.n's place.
  [[nodiscard]] virtual bool again(const FrameStep& /*step*/) const { return false; }
  // May hold the frame later, stall the stream before it, or end it before it.
  virtual void frame(const FrameStep& /*step*/, FrameAnswer& /*answer*/) const {}
  // May cap the send, or end the connection at a byte.
  virtual void send(const SendStep& /*step*/, SendAnswer& /*answer*/) {}
  // Frame n (of the phase), its kFrameSize bytes at frame, is queued (each copy of a frame
  // sent again too): it may damage them.
  virtual void shape(std::uint64_t /*n*/, char* /*frame*/) {}
  // A send of bytes has gone.
  virtual void sent(std::size_t /*bytes*/) {}
  // The line for the log when it stalls the stream after frames frames, once.
  [[nodiscard]] virtual std::string stall_news(std::uint64_t /*frames*/) const { return ""; }
  // The departure line's reason when it ends the connection.
  [[nodiscard]] virtual std::string ending_reason() const { return ""; }
  // Its part of the departure line, for a connection that made frames_made frames of its
  // phase, copies among them, and was stalled by stalled (or not, nullptr); "" when it did
  // nothing.
  [[nodiscard]] virtual std::string account(std::uint64_t /*frames_made*/,
                                            const Fault* /*stalled*/) const {
    return "";
  }
};

// A fault as the command line (or, later, a phase of a scenario) asks for it: its settings,
// and the fault it makes for each connection.
class FaultRecipe {
 public:
  FaultRecipe() = default;
  virtual ~FaultRecipe() = default;
  FaultRecipe(const FaultRecipe&) = delete;
  FaultRecipe& operator=(const FaultRecipe&) = delete;

  [[nodiscard]] virtual std::unique_ptr<Fault> start(const FaultContext& context) const = 0;
  // Whether some choice is left to chance, which the seed then decides.
  [[nodiscard]] virtual bool random() const { return false; }
  // Whether it may hold a frame past its due time.
  [[nodiscard]] virtual bool holds() const { return false; }
};

}  // namespace player

#endif
