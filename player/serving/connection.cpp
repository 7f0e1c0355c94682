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
  if (state_ == State::kClosed || state_ == State::kStopping) return -1;
  // The same answer that stopped the frames says when the next is due.
  const long long frame_us = next_.kind == Next::Kind::kLater ? next_.at_us : -1;
  if (send_again_us_ >= 0 && (frame_us < 0 || send_again_us_ < frame_us)) return send_again_us_;
  return frame_us;
}

long long Connection::due_us(std::uint64_t n) const {
  if (!source_.pushed()) return requests_.oldest_us();
  const auto from_anchor =
      static_cast<double>(source_.due_us(n) - source_.due_us(anchor_frame_)) / factor_;
  return later_by(anchor_us_, from_anchor);
}

Connection::Next Connection::next_frame(long long now_us) {
  Next next;
  if (!open() || state_ == State::kStopping) return next;
  const bool pushed = source_.pushed();
  // In a pause, requests are answered with the current frame again, until a step.
  if (state_ == State::kPaused && !pushed && requests_.owed() > 0) {
    next.kind = Next::Kind::kNow;
    next.n = place();
    next.as_it_is = true;
    return next;
  }
  // The frame that goes: the source's next, or the one before once more where a fault says.
  next.n = faults_ && faults_->again(next_frame_) ? next_frame_ - 1 : next_frame_;
  if (!source_.has(next.n)) {
    next.kind = Next::Kind::kSourceEnd;
    return next;
  }
  next.at_us = due_us(next.n);
  if (faults_) {
    // Past a stall or the end that a fault makes, no frame is made, asked for or not.
    next.answer = faults_->frame(next.n, next.at_us, clock_start_us(now_us), now_us);
    if (next.answer.kind == FrameAnswer::Kind::kStall) next.kind = Next::Kind::kStall;
    if (next.answer.kind == FrameAnswer::Kind::kNone) next.kind = Next::Kind::kFaultEnd;
    if (next.kind != Next::Kind::kNews) return next;
    next.at_us = next.answer.at_us;
  }
  // A pushed frame is due by the clock, one asked for by a request (once held, with
  // --latency); a client that has ended its side is pushed nothing more.
  if (state_ == State::kPaused || (pushed ? peer_ended_ : requests_.owed() == 0)) return next;
  const bool timed = pushed || holding();
  next.kind = timed && next.at_us > now_us && state_ != State::kStepping ? Next::Kind::kLater
                                                                         : Next::Kind::kNow;
  return next;
}

void Connection::pause(long long now_us) {
  if (state_ != State::kServing) return;
  state_ = State::kPaused;
  paused_at_us_ = now_us;
}

void Connection::resume(long long now_us) {
  if (!paused()) return;
  state_ = State::kServing;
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
  const long long at_us = paused() ? paused_at_us_ : now_us;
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
    if (open() && !source_.pushed()) {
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
  if (!open()) return;
  for (;;) {
    queue_frames(now_us);
    if (!open()) return;
    flush(now_us);
    if (!open()) return;
    // Frames were owed with no room for them; when the client has read since, this flush made
    // the room, and no news of it will come: they are made now.
    if (next_.kind != Next::Kind::kRoom || !room()) break;
  }
  if (waiting() > 0) return;
  // All has gone: what the frames stopped at says what comes next.
  if (state_ == State::kStopping) {
    finish("the player stopped", now_us);
  } else if (next_.kind == Next::Kind::kStall) {
    stall(next_.answer);
  } else if (next_.kind == Next::Kind::kSourceEnd) {
    finish(source_.end_reason(), now_us);
  } else if (peer_ended_ && (source_.pushed() || requests_.owed() == 0)) {
    close_now("it ended the connection, every frame it asked for sent", Close::kOrderly);
  }
}

void Connection::stop(long long now_us) {
  if (state_ == State::kClosed) return;
  if (open()) {
    // A pause ends with the run: the faults' clocks go on from the stop.
    if (paused()) resume(now_us);
    state_ = State::kStopping;
  }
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

bool Connection::room() const { return waiting() + stream::kFrameSize <= kOutputBound; }

void Connection::queue_frames(long long now_us) {
  for (;;) {
    next_ = next_frame(now_us);
    if (next_.kind != Next::Kind::kNow) return;
    if (!room()) {
      flush(now_us);
      if (!open()) return;
    }
    if (!room()) {
      // A client that asks waits until it reads; frames due by the clock do not wait.
      if (source_.pushed()) {
        close_now(
            "dropped: it stopped reading, " + std::to_string(waiting()) + " bytes waited for it",
            Close::kReset);
      }
      next_ = Next{};
      next_.kind = Next::Kind::kRoom;
      return;
    }
    make(next_);
  }
}

void Connection::make(const Next& next) {
  out_.append(source_.frame(next.n), stream::kFrameSize);
  char* frame = &out_[out_.size() - stream::kFrameSize];
  const bool pushed = source_.pushed();
  if (!pushed) requests_.served_one();
  if (next.as_it_is) {
    if (faults_) faults_->made_as_it_is();
    return;
  }
  // When it fell due, for its lateness once its last byte has gone.
  if (pushed) due_times_.push_back(next.at_us);
  if (faults_) faults_->made(next.n, frame);
  next_frame_ = next.n + 1;
  // One frame a step.
  if (state_ == State::kStepping) state_ = State::kPaused;
}

void Connection::flush(long long now_us) {
  for (;;) {
    // The send's step: a fault may cut the bytes into pieces, each a send, stop them at its
    // end, and end the connection once that has come.
    SendAnswer answer;
    answer.bytes = waiting();
    if (faults_) {
      answer = faults_->send(waiting(), clock_start_us(now_us), now_us);
      // A fault that acts on time asks to be asked again then.
      send_again_us_ = answer.again_us;
      if (answer.how != Ending::kNone && bytes_sent_ >= answer.end_bytes) {
        end_by_fault(answer, now_us);
        return;
      }
    }
    if (answer.bytes == 0) break;
    const int n = send_some(socket_, out_.data() + out_sent_, static_cast<int>(answer.bytes));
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
    if (log_.timing_frames()) note_frames_sent();
  }
  // What was taken is dropped from the front, so the buffer never outgrows the bound.
  out_.erase(0, out_sent_);
  out_sent_ = 0;
}

void Connection::note_frames_sent() {
  const std::uint64_t whole = stream::whole_frames(bytes_sent_);
  if (whole == timed_) return;
  // The clock read once, after the send that took the last byte of each.
  const long long now_us = monotonic_microseconds();
  while (timed_ < whole) log_.frame_sent(id_, ++timed_, now_us);
}

Lateness Connection::lateness_;

void Connection::note_lateness() {
  long long now_us = -1;
  while (!due_times_.empty() && bytes_sent_ >= stream::frame_start(whole_sent_ + 1)) {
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
    ending_ += faults_->account();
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
