#include "connection.h"

#include <algorithm>
#include <utility>

namespace {

// Bytes that may wait in the player for one client, beside what its connection holds: a
// pushed client that lets more pile up has stopped reading and is dropped; for a client that
// asks, no further frame is made until it reads.
constexpr std::size_t kOutputBound = std::size_t{64} * 1024;

// How long a finished connection waits for the client to end its side.
constexpr long long kDrainUs = 2000000;

// Reads per wake-up for one client, so that a flood of requests cannot starve the others.
constexpr int kReadsPerWake = 16;

// Before a reset, how often to look whether the client has every byte: soon at first, as it
// mostly has, then less often for one that reads slowly.
constexpr long long kFirstResetLookUs = 1000;
constexpr long long kLastResetLookUs = 64000;

// Where the system cannot tell what the client has yet to acknowledge, how long the reset
// waits after the last byte: ample for a network that delivers within a second.
constexpr long long kUnknownDeliveryUs = 1000000;

// Request times kept for --latency; past them new requests join the latest, whose frames
// are then held a little longer, so that a flood still costs no more.
constexpr std::size_t kRequestTimes = 256;

}  // namespace

Connection::Connection(SOCKET s, long id, std::string peer, const FrameSource& source,
                       const FaultOptions& faults, const EventLog& log, long long start_us)
    : socket_(s),
      id_(id),
      peer_(std::move(peer)),
      source_(source),
      faults_(faults, id),
      faulty_(faults.any()),
      log_(log),
      start_us_(start_us) {
  if (faults.latency && !source.pushed()) note_requests(start_us, 1);  // the frame at connect
}

Connection::~Connection() {
  if (state_ != State::kClosed) close_now("the player stopped", false);
}

long long Connection::next_wake_us() const {
  if (state_ == State::kDraining) return drain_deadline_us_;
  if (state_ == State::kResetting) return reset_look_us_;
  if (state_ == State::kClosed || peer_ended_ || !source_.has(next_frame_)) return -1;
  if (faulty_ && !faults_.makes(next_frame_)) return -1;
  if (source_.pushed()) return due_us(next_frame_);
  // A frame asked for is held under --latency; a full output waits for the socket instead.
  if (asked_.empty() || waiting() + kStreamFrameSize > kOutputBound) return -1;
  return due_us(next_frame_);
}

long long Connection::due_us(std::uint64_t n) const {
  const long long hold = faulty_ ? faults_.hold_us(n) : 0;
  if (source_.pushed()) return start_us_ + source_.due_us(n) + hold;
  return asked_.empty() ? start_us_ : asked_.front().first + hold;
}

void Connection::on_readable(long long now_us) {
  char chunk[4096];
  for (int i = 0; i < kReadsPerWake; ++i) {
    const int n = receive_some(socket_, chunk, static_cast<int>(sizeof chunk));
    if (n == kWouldBlock) return;
    if (n == SOCKET_ERROR) {
      close_now(failure("recv"), false);
      return;
    }
    if (n == 0) {
      peer_ended_ = true;
      if (state_ == State::kDraining) close_now(ending_, false);
      return;
    }
    // Counted, never kept: a flood costs nothing but the count, which cannot overflow in
    // any run that ends.
    if (state_ == State::kOpen && !source_.pushed()) {
      requests_ += static_cast<std::uint64_t>(n);
      if (faulty_ && faults_.holds()) note_requests(now_us, static_cast<std::uint64_t>(n));
    }
    // A short read took all there was: the next wait tells of more, without a read for nothing.
    if (n < static_cast<int>(sizeof chunk)) return;
  }
}

void Connection::advance(long long now_us) {
  if (state_ == State::kDraining && now_us >= drain_deadline_us_) close_now(ending_, false);
  if (state_ == State::kResetting) reset_once_delivered(now_us);
  if (state_ != State::kOpen) return;
  queue_frames(now_us);
  if (state_ != State::kOpen) return;
  flush();
  if (state_ != State::kOpen) return;
  if (faulty_ && bytes_sent_ == faults_.end_bytes()) {
    end_by_fault(now_us);
    return;
  }
  if (waiting() > 0) return;
  if (faulty_ && faults_.stalled(next_frame_)) {
    stall();
  } else if (!source_.has(next_frame_)) {
    finish("the recording ended", now_us);
  } else if (peer_ended_ && (source_.pushed() || requests_ == 0)) {
    close_now("it ended the connection, every frame it asked for sent", false);
  }
}

void Connection::stop() {
  if (state_ != State::kClosed) close_now("the player stopped", false);
}

void Connection::queue_frames(long long now_us) {
  const auto room = [this] { return waiting() + kStreamFrameSize <= kOutputBound; };
  const bool pushed = source_.pushed();
  for (;;) {
    // Past a stall or the end that a fault makes, no frame is made.
    if (faulty_ && !faults_.makes(next_frame_)) return;
    // A pushed frame is due by the clock, one asked for by a request (once held, with
    // --latency); a client that has ended its side is pushed nothing more.
    const bool due = source_.has(next_frame_) &&
                     (pushed ? !peer_ended_ && due_us(next_frame_) <= now_us
                             : requests_ > 0 && (asked_.empty() || due_us(next_frame_) <= now_us));
    if (!due) return;
    if (!room()) {
      flush();
      if (state_ != State::kOpen) return;
    }
    if (!room()) {
      // A client that asks waits until it reads; frames due by the clock do not wait.
      if (pushed) {
        close_now(
            "dropped: it stopped reading, " + std::to_string(waiting()) + " bytes waited for it",
            true);
      }
      return;
    }
    out_.append(source_.frame(next_frame_), kStreamFrameSize);
    if (faulty_) faults_.damage(next_frame_, &out_[out_.size() - kStreamFrameSize]);
    ++next_frame_;
    if (!pushed) {
      --requests_;
      if (!asked_.empty() && --asked_.front().second == 0) asked_.erase(asked_.begin());
    }
  }
}

void Connection::flush() {
  while (waiting() > 0) {
    // A fault may cut the bytes into pieces, each a send, and stop them at its end.
    const std::size_t size = faulty_ ? faults_.next_send(bytes_sent_, waiting()) : waiting();
    if (size == 0) break;
    const int n = send_some(socket_, out_.data() + out_sent_, static_cast<int>(size));
    if (n == kWouldBlock) break;
    if (n == SOCKET_ERROR) {
      close_now(failure("send"), false);
      return;
    }
    out_sent_ += static_cast<std::size_t>(n);
    bytes_sent_ += static_cast<std::uint64_t>(n);
    if (faulty_) faults_.sent();
  }
  // What was taken is dropped from the front, so the buffer never outgrows the bound.
  out_.erase(0, out_sent_);
  out_sent_ = 0;
}

void Connection::note_requests(long long now_us, std::uint64_t count) {
  if (!asked_.empty() && (asked_.back().first >= now_us || asked_.size() >= kRequestTimes)) {
    asked_.back().first = std::max(asked_.back().first, now_us);
    asked_.back().second += count;
  } else {
    asked_.emplace_back(now_us, count);
  }
}

void Connection::end_by_fault(long long now_us) {
  if (faults_.ending() == Ending::kLimit) {
    finish(faults_.ending_reason(), now_us);
    return;
  }
  state_ = State::kResetting;
  reset_since_us_ = now_us;
  reset_pause_us_ = kFirstResetLookUs;
  reset_once_delivered(now_us);
}

void Connection::reset_once_delivered(long long now_us) {
  // A reset throws away what the client's system has not yet taken: it waits for all of it.
  const long unacknowledged = unacknowledged_bytes(socket_);
  if (unacknowledged == 0 ||
      (unacknowledged < 0 && now_us >= reset_since_us_ + kUnknownDeliveryUs)) {
    close_now(faults_.ending_reason(), true);
    return;
  }
  if (now_us >= reset_look_us_) {
    reset_look_us_ =
        unacknowledged < 0 ? reset_since_us_ + kUnknownDeliveryUs : now_us + reset_pause_us_;
    reset_pause_us_ = std::min(2 * reset_pause_us_, kLastResetLookUs);
  }
}

void Connection::stall() {
  const std::string news = faults_.stall_news(next_frame_);
  if (!news.empty()) log_.fault(id_, peer_, news);
  if (peer_ended_) close_now("it ended the connection", false);
}

void Connection::finish(const std::string& how, long long now_us) {
  ending_ = how;
  if (peer_ended_ || !end_sending(socket_)) {
    close_now(how, false);
    return;
  }
  state_ = State::kDraining;
  drain_deadline_us_ = now_us + kDrainUs;
}

void Connection::close_now(const std::string& how, bool reset) {
  ending_ = how;
  if (faulty_) ending_ += faults_.account(next_frame_);
  if (reset) {
    close_with_reset(socket_);
  } else {
    // Ignored: nothing is left to do with a socket that failed to close.
    (void)closesocket(socket_);
  }
  state_ = State::kClosed;
}

std::string Connection::failure(const char* call) {
  return std::string("the connection failed (") + call + "() error " +
         std::to_string(WSAGetLastError()) + ")";
}
