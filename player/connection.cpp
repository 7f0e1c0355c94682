#include "connection.h"

#include <algorithm>
#include <utility>

namespace player {

namespace {

// Bytes that may wait in the player for one client, beside what its socket holds (bounded
// too, to about as much): a pushed client that lets more pile up has stopped reading and is
// dropped; for a client that asks, no further frame is made until it reads.
constexpr std::size_t kOutputBound = std::size_t{64} * 1024;

// How long a finished connection waits for the client to end its side.
constexpr long long kDrainUs = 2000000;

// Reads per wake-up for one client, so that a flood of requests cannot starve the others.
constexpr int kReadsPerWake = 16;

// at_us and wait_us more, wait_us at least 0: past kLatestDueUs a frame is as good as never
// due, and the sum stays in range at any pace.
long long later_by(long long at_us, double wait_us) {
  const double room = static_cast<double>(kLatestDueUs) - static_cast<double>(at_us);
  if (!(wait_us < room)) return std::max(at_us, kLatestDueUs);
  return at_us + static_cast<long long>(std::max(wait_us, 0.0));
}

}  // namespace

Connection::Connection(SOCKET s, long id, std::string peer, const FrameSource& source,
                       const FaultPlan& faults, const EventLog& log, long long start_us)
    : socket_(s),
      id_(id),
      peer_(std::move(peer)),
      source_(source),
      faults_(faults.any() ? std::make_unique<FaultSet>(faults, id) : nullptr),
      scenario_(faults.scenario),
      log_(log),
      start_us_(start_us),
      anchor_us_(start_us),
      requests_(holding() && !source.pushed()) {
  if (!source.pushed()) requests_.add(start_us, 1);  // the frame at connect is owed without one
}

Connection::~Connection() {
  if (state_ != State::kClosed) close_now("the player stopped", Close::kCut);
}

long long Connection::next_wake_us() const {
  if (state_ == State::kDraining) return drain_deadline_us_;
  if (state_ == State::kResetting) return faults_->reset_look_us();
  if (state_ == State::kClosed || stopping_) return -1;
  const long long frame_us = next_frame_wake_us();
  if (send_again_us_ >= 0 && (frame_us < 0 || send_again_us_ < frame_us)) return send_again_us_;
  return frame_us;
}

long long Connection::next_frame_wake_us() const {
  if (!source_.has(next_frame_)) return -1;
  // In a pause only a step wakes a pushed connection; requests wake it by their own news.
  if (paused_) return step_owed_ && source_.pushed() ? 0 : -1;
  const bool pushed = source_.pushed();
  // A client that has ended its side is pushed nothing more, but gets what it asked for; a
  // frame asked for is held under --latency, and a full output waits for the socket instead.
  if (pushed
          ? peer_ended_
          : !holding() || requests_.owed() == 0 || waiting() + stream::kFrameSize > kOutputBound) {
    return -1;
  }
  long long due = due_us(next_frame_);
  if (faults_) {
    const FrameAnswer answer = faults_->frame(next_frame_, due, due);
    if (answer.kind != FrameAnswer::Kind::kMake) return -1;
    due = answer.at_us;
  }
  return due;
}

long long Connection::due_us(std::uint64_t n) const {
  if (!source_.pushed()) return requests_.oldest_us();
  const auto from_anchor =
      static_cast<double>(source_.due_us(n) - source_.due_us(anchor_frame_)) / factor_;
  return later_by(anchor_us_, from_anchor);
}

void Connection::pause(long long now_us) {
  if (paused_) return;
  paused_ = true;
  paused_at_us_ = now_us;
}

void Connection::resume(long long now_us) {
  if (!paused_) return;
  paused_ = false;
  step_owed_ = false;
  // The schedule and the faults' clocks (--end-after counts from the connect) move on by
  // the pause.
  const long long paused_for = now_us - paused_at_us_;
  anchor_us_ += paused_for;
  start_us_ += paused_for;
}

void Connection::set_factor(double factor, long long now_us) {
  if (!source_.pushed()) return;
  // The new pace holds from now (in a pause, from the pause, which resume then moves on): what
  // is left of the wait for the next frame is scaled, and an overdue one is due at once.
  const long long at_us = paused_ ? paused_at_us_ : now_us;
  const long long left_us = std::max(due_us(next_frame_) - at_us, 0LL);
  anchor_us_ = later_by(at_us, static_cast<double>(left_us) * factor_ / factor);
  anchor_frame_ = next_frame_;
  factor_ = factor;
}

void Connection::on_news(bool readable, bool writable, bool hung_up, long long now_us) {
  if (state_ == State::kClosed) return;
  // A connection gone both ways still has its news read first: its end or failure says more.
  if (readable || hung_up) on_readable(now_us, hung_up);
  if (state_ == State::kClosed) return;
  if (hung_up) {
    // Reported for as long as the socket is open, with nothing more to read: a client that
    // reset after ending its side would otherwise keep every wait from sleeping.
    close_now(peer_ended_ ? "it reset the connection after ending its side"
                          : "the connection failed (it was reset)",
              Close::kCut);
    return;
  }
  if (readable || writable) advance(now_us);
}

void Connection::on_readable(long long now_us, bool hung_up) {
  char chunk[4096];
  for (int i = 0; i < kReadsPerWake; ++i) {
    const int n = receive_some(socket_, chunk, static_cast<int>(sizeof chunk));
    if (n == kWouldBlock) return;
    if (n == SOCKET_ERROR) {
      close_now(failure("recv"), Close::kCut);
      return;
    }
    if (n == 0) {
      peer_ended_ = true;
      if (state_ == State::kDraining) close_now(ending_, Close::kOrderly);
      return;
    }
    if (state_ == State::kOpen && !source_.pushed()) {
      requests_.add(now_us, static_cast<std::uint64_t>(n));
    }
    // A short read took all there was: the next wait tells of more, without a read for nothing.
    // Once the connection has hung up there is no next wait: its end, orderly or not, is read.
    if (n < static_cast<int>(sizeof chunk) && !hung_up) return;
  }
}

void Connection::advance(long long now_us) {
  if (state_ == State::kDraining && now_us >= drain_deadline_us_) close_now(ending_, Close::kCut);
  if (state_ == State::kResetting) reset_once_delivered(now_us);
  if (state_ != State::kOpen) return;
  queue_frames(now_us);
  if (state_ != State::kOpen) return;
  flush(now_us);
  if (state_ != State::kOpen) return;
  if (faults_) {
    // The step of the end: whether a fault ends the connection at the bytes gone so far.
    const SendAnswer end = faults_->send(bytes_sent_, waiting(), clock_start_us(now_us), now_us);
    // A fault that acts on time asks to be asked again then.
    send_again_us_ = end.again_us;
    if (end.how != Ending::kNone && bytes_sent_ >= end.end_bytes) {
      end_by_fault(end, now_us);
      return;
    }
  }
  if (waiting() > 0) return;
  const FrameAnswer next = faults_ ? faults_->frame(next_frame_, now_us, now_us) : FrameAnswer{};
  if (stopping_) {
    finish("the player stopped", now_us);
  } else if (next.kind == FrameAnswer::Kind::kStall) {
    stall(next);
  } else if (!source_.has(next_frame_)) {
    finish(source_.end_reason(), now_us);
  } else if (peer_ended_ && (source_.pushed() || requests_.owed() == 0)) {
    close_now("it ended the connection, every frame it asked for sent", Close::kOrderly);
  }
}

void Connection::stop(long long now_us) {
  if (state_ == State::kClosed) return;
  stopping_ = true;
  advance(now_us);
}

void Connection::close_at_once() {
  if (state_ != State::kClosed) {
    close_now(ending_.empty() ? "the player stopped" : ending_, Close::kCut);
  }
}

void Connection::give_up(const std::string& why) {
  if (state_ != State::kClosed) close_now(why, Close::kReset);
}

void Connection::queue_frames(long long now_us) {
  const auto room = [this] { return waiting() + stream::kFrameSize <= kOutputBound; };
  const bool pushed = source_.pushed();
  // In a pause, requests are answered with the current frame again, until a step.
  while (paused_ && !stopping_ && !pushed && !step_owed_ && requests_.owed() > 0 && room()) {
    out_.append(source_.frame(place()), stream::kFrameSize);
    requests_.served_one();
  }
  bool stepping = paused_ && step_owed_;
  if (paused_ && !stepping) return;
  while (!stopping_) {
    // A pushed frame is due by the clock, one asked for by a request (once held, with
    // --latency); a client that has ended its side is pushed nothing more.
    if (!source_.has(next_frame_) || (pushed ? peer_ended_ : requests_.owed() == 0)) return;
    long long due = due_us(next_frame_);
    if (faults_) {
      // The frame's step: past a stall or the end that a fault makes, no frame is made.
      const FrameAnswer answer = faults_->frame(next_frame_, due, now_us);
      if (answer.kind != FrameAnswer::Kind::kMake) return;
      due = answer.at_us;
    }
    if ((pushed || holding()) && due > now_us && !stepping) return;
    if (!room()) {
      flush(now_us);
      if (state_ != State::kOpen) return;
    }
    if (!room()) {
      // A client that asks waits until it reads; frames due by the clock do not wait.
      if (pushed) {
        close_now(
            "dropped: it stopped reading, " + std::to_string(waiting()) + " bytes waited for it",
            Close::kReset);
      }
      return;
    }
    // When it fell due, for its lateness once its last byte has gone.
    if (pushed) due_times_.push_back(due);
    out_.append(source_.frame(next_frame_), stream::kFrameSize);
    if (faults_) faults_->shape(next_frame_, &out_[out_.size() - stream::kFrameSize]);
    ++next_frame_;
    if (!pushed) requests_.served_one();
    if (stepping) {
      // One frame a step.
      step_owed_ = false;
      return;
    }
  }
}

void Connection::flush(long long now_us) {
  while (waiting() > 0) {
    // The send's step: a fault may cut the bytes into pieces, each a send, and stop them at
    // its end.
    const std::size_t size =
        faults_ ? faults_->send(bytes_sent_, waiting(), clock_start_us(now_us), now_us).bytes
                : waiting();
    if (size == 0) break;
    const int n = send_some(socket_, out_.data() + out_sent_, static_cast<int>(size));
    blocked_ = n == kWouldBlock;
    if (blocked_) break;
    if (n == SOCKET_ERROR) {
      close_now(failure("send"), Close::kCut);
      return;
    }
    out_sent_ += static_cast<std::size_t>(n);
    bytes_sent_ += static_cast<std::uint64_t>(n);
    if (faults_) faults_->sent(static_cast<std::size_t>(n));
    if (!due_times_.empty()) note_lateness();
  }
  // What was taken is dropped from the front, so the buffer never outgrows the bound.
  out_.erase(0, out_sent_);
  out_sent_ = 0;
}

Lateness Connection::lateness_;

void Connection::note_lateness() {
  long long now_us = -1;
  while (!due_times_.empty() && bytes_sent_ >= (whole_sent_ + 1) * stream::kFrameSize) {
    // The clock read only when a frame has gone whole, after the send that took its last byte.
    if (now_us < 0) now_us = monotonic_microseconds();
    lateness_.worst_us = std::max(lateness_.worst_us, now_us - due_times_.front());
    ++lateness_.frames;
    due_times_.pop_front();
    ++whole_sent_;
  }
}

void Connection::end_by_fault(const SendAnswer& end, long long now_us) {
  fault_ending_ = FaultSet::ending_reason(end);
  if (end.how == Ending::kOrderly) {
    finish(fault_ending_, now_us);
    return;
  }
  state_ = State::kResetting;
  faults_->await_reset(now_us);
  reset_once_delivered(now_us);
}

void Connection::reset_once_delivered(long long now_us) {
  // A reset throws away what the client's system has not yet taken: it waits for all of it.
  if (faults_->reset_due(now_us, unacknowledged_bytes(socket_))) {
    close_now(fault_ending_, Close::kReset);
  }
}

void Connection::stall(const FrameAnswer& answer) {
  const std::string news = faults_->stall_news(next_frame_, answer);
  if (!news.empty()) log_.fault(id_, peer_, news);
  if (peer_ended_) close_now("it ended the connection", Close::kOrderly);
}

void Connection::finish(const std::string& how, long long now_us) {
  ending_ = how;
  if (peer_ended_ || !end_sending(socket_)) {
    close_now(how, Close::kOrderly);
    return;
  }
  state_ = State::kDraining;
  drain_deadline_us_ = now_us + kDrainUs;
}

void Connection::close_now(const std::string& how, Close close) {
  ending_ = how;
  if (faults_) {
    ending_ += faults_->account(next_frame_);
  } else if (scenario_) {
    // A scenario whose one phase holds no fault: the connection went through that alone.
    ending_ += "; phases: from 0 none";
  }
  std::uint64_t lost = 0;
  if (close != Close::kOrderly) {
    const long unacknowledged = unacknowledged_bytes(socket_);
    if (unacknowledged > 0) {
      lost = std::min(static_cast<std::uint64_t>(unacknowledged), bytes_sent_);
    }
  }
  delivered_bytes_ = bytes_sent_ - lost;
  if (close == Close::kReset) {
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

}  // namespace player
