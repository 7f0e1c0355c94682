// The network's faults, on demand: what the command line asks of every connection, and what
// one connection does with it (where its bytes are cut into sends, how long its frames are
// held, which frames are damaged, where it stalls or ends), with each fault's part in its
// departure line.
#ifndef PLAYER_FAULTS_H
#define PLAYER_FAULTS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// No limit: a count that a connection never reaches.
constexpr std::uint64_t kNever = ~std::uint64_t{0};

// The faults that every connection is served with; each is off unless given.
struct FaultOptions {
  int slice = 0;       // bytes a send, within a frame; 0: frames go out as they are
  int slice_vary = 0;  // each piece that many bytes more or fewer, at random
  bool latency = false;
  long long latency_ms = 0;            // how long each frame is held
  long long jitter_ms = 0;             // each hold that much longer or shorter, at random
  std::uint64_t limit_bytes = kNever;  // an orderly end once that many bytes have gone
  std::uint64_t reset_after = kNever;  // a reset once the client has that many whole frames
  std::uint64_t stall_after = kNever;  // nothing more sent after that many frames
  std::uint64_t corrupt_every = 0;     // one slot damaged in every such frame; 0: none
  std::uint64_t seed = 0;              // of the random choices

  [[nodiscard]] bool any() const;
  // Whether some choice is left to chance, which the seed then decides.
  [[nodiscard]] bool random() const { return slice_vary > 0 || jitter_ms > 0; }
};

// The byte that a damaged slot begins with: no value's text starts with it.
constexpr char kDamage = 'x';

// The two faults that end a connection: which fires first, and when.
enum class Ending { kNone, kLimit, kReset };

// What the faults do to one connection, made only for a run that asks for some. Every
// random choice is a function of the seed, the connection's number and the place in its
// stream, so a run with the same seed repeats.
class ConnectionFaults {
 public:
  // For connection number id; options outlive it.
  ConnectionFaults(const FaultOptions& options, long id);

  // Whether frame n (from 0) may be made at all: not past a stall, nor wholly past the end.
  [[nodiscard]] bool makes(std::uint64_t n) const;
  // Whether frames are held, under --latency.
  [[nodiscard]] bool holds() const { return options_.latency; }
  // How long frame n is held before it may go, in microseconds; 0 without --latency.
  [[nodiscard]] long long hold_us(std::uint64_t n) const;
  // Keeps the time of count requests read at now_us, for their frames' holds to run from.
  void note_requests(long long now_us, std::uint64_t count);
  // When the oldest request not yet served came; only while there is one.
  [[nodiscard]] long long oldest_request_us() const { return asked_.front().first; }
  // Forgets the oldest request, whose frame has been made.
  void served_one();
  // Damages frame n, kStreamFrameSize bytes at frame, if it is one to damage.
  void damage(std::uint64_t n, char* frame);

  // How many of the waiting bytes the next send may take, after sent bytes have gone: up to
  // the end of its piece and never past the end; 0 once the end has come.
  [[nodiscard]] std::size_t next_send(std::uint64_t sent, std::size_t waiting);
  // Counts a send, for the account.
  void sent() { ++sends_; }

  // The fault that ends the connection once end_bytes() have gone, if any.
  [[nodiscard]] Ending ending() const { return ending_; }
  [[nodiscard]] std::uint64_t end_bytes() const { return end_bytes_; }
  // The departure line's reason for that end.
  [[nodiscard]] std::string ending_reason() const;

  // Starts the wait before a reset, at now_us, when the last byte has gone.
  void await_reset(long long now_us);
  // Whether the reset may come at now_us, given how many bytes the client's system has yet
  // to acknowledge (-1: the system cannot tell); if not, reset_look_us() says when to look
  // again.
  bool reset_due(long long now_us, long unacknowledged);
  [[nodiscard]] long long reset_look_us() const { return reset_look_us_; }

  // Whether frames made so far, sent whole, leave the connection stalled: and the line that
  // tells it, the first time only ("" after).
  [[nodiscard]] bool stalled(std::uint64_t frames) const { return frames >= options_.stall_after; }
  std::string stall_news(std::uint64_t frames);

  // What the faults did to a connection that made frames_made frames, for the end of its
  // departure line: "" when nothing, else "; faults: ...".
  [[nodiscard]] std::string account(std::uint64_t frames_made) const;

 private:
  [[nodiscard]] std::uint64_t draw(std::uint64_t salt, std::uint64_t place) const;
  [[nodiscard]] std::uint64_t piece_size(std::uint64_t start) const;

  const FaultOptions& options_;
  long id_;
  Ending ending_ = Ending::kNone;
  std::uint64_t end_bytes_ = kNever;
  std::uint64_t piece_end_ = 0;  // where the piece being sent ends, in the stream's bytes
  std::uint64_t sends_ = 0;
  std::uint64_t damaged_ = 0;
  bool stall_told_ = false;
  // With --latency, when the requests not yet served came, oldest first, each with a count.
  std::vector<std::pair<long long, std::uint64_t>> asked_;
  long long reset_since_us_ = 0;  // when the last byte before a reset went
  long long reset_look_us_ = 0;   // when to look again whether the client has them all
  long long reset_pause_us_ = 0;
};

#endif
