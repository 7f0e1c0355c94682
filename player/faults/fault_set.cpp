#include "fault_set.h"

#include <algorithm>

#include "frame_layout.h"

namespace player {

namespace {

// Before a reset, how often to look whether the client has every byte: soon at first, as it
// mostly has, then less often for one that reads slowly.
constexpr long long kFirstResetLookUs = 1000;
constexpr long long kLastResetLookUs = 64000;

// Where the system cannot tell what the client has yet to acknowledge, how long the reset
// waits after the last byte: ample for a network that delivers within a second.
constexpr long long kUnknownDeliveryUs = 1000000;

// SplitMix64's finaliser: every bit of x moves every bit of the result.
std::uint64_t mixed(std::uint64_t x) {
  x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31U);
}

}  // namespace

std::uint64_t FaultContext::draw(std::uint64_t salt, std::uint64_t place) const {
  const auto id = static_cast<std::uint64_t>(connection);
  return mixed(mixed(mixed(seed) ^ id) ^ (salt << 56U) ^ place);
}

bool FaultPlan::any() const {
  // A list of more than one phase changes at a frame, which a connection must follow.
  const auto faults_in = [](const std::vector<FaultPhase>& list) {
    return list.size() > 1 || std::any_of(list.begin(), list.end(), [](const FaultPhase& phase) {
             return !phase.faults.empty();
           });
  };
  return faults_in(phases) || std::any_of(clients.begin(), clients.end(), [&](const auto& client) {
           return faults_in(client.second);
         });
}

bool FaultPlan::random() const {
  const auto random_in = [](const std::vector<FaultPhase>& list) {
    return std::any_of(list.begin(), list.end(), [](const FaultPhase& phase) {
      return std::any_of(phase.faults.begin(), phase.faults.end(),
                         [](const FaultPhase::Entry& entry) { return entry.recipe->random(); });
    });
  };
  return random_in(phases) || std::any_of(clients.begin(), clients.end(), [&](const auto& client) {
           return random_in(client.second);
         });
}

FaultPhase& FaultPlan::command_line() {
  if (phases.empty()) phases.emplace_back();
  return phases.front();
}

const std::vector<FaultPhase>& FaultPlan::for_client(long id) const {
  for (const auto& client : clients) {
    if (client.first == id) return client.second;
  }
  // A scenario of client rules alone leaves the others one phase without faults.
  static const std::vector<FaultPhase> kNone{FaultPhase{0, {}, "none"}};
  return phases.empty() ? kNone : phases;
}

FaultSet::FaultSet(const FaultPlan& plan, long id)
    : phases_(plan.for_client(id)), context_{plan.seed, id}, scenario_(plan.scenario) {
  for (const FaultPhase& phase : phases_) {
    for (const FaultPhase::Entry& entry : phase.faults) holds_ = holds_ || entry.recipe->holds();
  }
  start_phase(0);
}

void FaultSet::start_phase(std::size_t index) {
  current_ = index;
  // The phase begins where its first frame will: past every frame made so far.
  phase_bytes_ = stream::frame_start(made_);
  phase_frames_ = 0;
  copies_ = 0;
  stalled_ = nullptr;
  faults_.clear();
  faults_.reserve(phases_[index].faults.size());
  for (const FaultPhase::Entry& entry : phases_[index].faults) {
    faults_.push_back(entry.recipe->start(context_));
  }
}

void FaultSet::enter_phase_of(std::uint64_t n) {
  std::size_t next = current_;
  while (next + 1 < phases_.size() && n >= phases_[next + 1].from) ++next;
  if (next == current_) return;
  const FaultPhase& ending = phases_[current_];
  history_ += (history_.empty() ? "" : ", ") + std::string("from ") + std::to_string(ending.from) +
              " " + ending.text + phase_account();
  start_phase(next);
}

std::string FaultSet::phase_now() const {
  const FaultPhase& phase = phases_[current_];
  std::string words = phase.text;
  if (words.empty()) {
    for (const FaultPhase::Entry& entry : phase.faults) {
      words += (words.empty() ? "" : " ") + entry.word;
    }
  }
  return "from " + std::to_string(phase.from) + ": " + (words.empty() ? "none" : words);
}

FrameStep FaultSet::step_of(std::uint64_t n, long long due_us, long long start_us,
                            long long now_us) const {
  const std::uint64_t from = phases_[current_].from;
  return FrameStep{n >= from ? n - from : 0,
                   copies_,
                   stream::frame_start(made_) - phase_bytes_,
                   due_us,
                   start_us,
                   now_us};
}

bool FaultSet::again(std::uint64_t next) const {
  // Only a frame of this phase, made in it, goes again.
  if (copies_ == 0 || next != next_) return false;
  const FrameStep step = step_of(next, 0, 0, 0);
  return std::any_of(faults_.begin(), faults_.end(),
                     [&step](const std::unique_ptr<Fault>& fault) { return fault->again(step); });
}

FrameAnswer FaultSet::frame(std::uint64_t n, long long due_us, long long start_us,
                            long long now_us) {
  enter_phase_of(n);
  return answer_in_phase(n, due_us, start_us, now_us);
}

FrameAnswer FaultSet::answer_in_phase(std::uint64_t n, long long due_us, long long start_us,
                                      long long now_us) const {
  FrameAnswer made;
  made.at_us = due_us;
  // A frame of the next phase is that phase's to answer: none here holds it back.
  if (current_ + 1 < phases_.size() && n >= phases_[current_ + 1].from) return made;
  const FrameStep step = step_of(n, due_us, start_us, now_us);
  FrameAnswer answer = made;
  // A stall before the frame comes first, then an end before it, then the latest hold.
  for (const std::unique_ptr<Fault>& fault : faults_) {
    FrameAnswer own = made;
    fault->frame(step, own);
    if (own.kind == FrameAnswer::Kind::kStall) return own;
    if (own.kind == FrameAnswer::Kind::kNone) {
      answer = own;
    } else if (answer.kind == FrameAnswer::Kind::kMake) {
      answer.at_us = std::max(answer.at_us, own.at_us);
    }
  }
  return answer;
}

void FaultSet::made(std::uint64_t n, char* frame) {
  const std::uint64_t from = phases_[current_].from;
  if (n >= from) {
    for (const std::unique_ptr<Fault>& fault : faults_) fault->shape(n - from, frame);
  }
  copies_ = n + 1 == next_ ? copies_ + 1 : 1;
  next_ = n + 1;
  ++made_;
  ++phase_frames_;
}

void FaultSet::made_as_it_is() { ++made_; }

SendAnswer FaultSet::send(std::size_t waiting, long long start_us, long long now_us) {
  SendAnswer answer;
  answer.bytes = waiting;
  if (sent_ < phase_bytes_) {
    // Bytes of the phase before, made before this one began: they go as they are, up to it.
    answer.bytes = static_cast<std::size_t>(std::min<std::uint64_t>(waiting, phase_bytes_ - sent_));
    return answer;
  }
  // The phase's faults count its bytes from its first; their end is the stream's byte.
  const SendStep step{sent_ - phase_bytes_, waiting, start_us, now_us};
  for (const std::unique_ptr<Fault>& fault : faults_) fault->send(step, answer);
  if (answer.end_bytes != kNever) answer.end_bytes += phase_bytes_;
  if (answer.end_bytes != kNever && sent_ >= answer.end_bytes &&
      answer.end_bytes == stream::frame_start(made_)) {
    // An end where the next frame would begin, when the stream stalls before that frame, never
    // comes: once stalled, no fault ends the connection.
    const std::uint64_t n = again(next_) ? next_ - 1 : next_;
    if (answer_in_phase(n, now_us, start_us, now_us).kind == FrameAnswer::Kind::kStall) {
      answer.end_bytes = kNever;
      answer.how = Ending::kNone;
      answer.by = nullptr;
    }
  }
  return answer;
}

void FaultSet::sent(std::size_t bytes) {
  const std::uint64_t before = sent_;
  sent_ += bytes;
  // Only the phase's own bytes count for its faults.
  if (sent_ <= phase_bytes_) return;
  const auto own = static_cast<std::size_t>(sent_ - std::max(before, phase_bytes_));
  for (const std::unique_ptr<Fault>& fault : faults_) fault->sent(own);
}

std::string FaultSet::ending_reason(const SendAnswer& answer) {
  return answer.by != nullptr ? answer.by->ending_reason() : "";
}

std::string FaultSet::stall_news(std::uint64_t n, const FrameAnswer& answer) {
  if (stalled_ != nullptr || answer.by == nullptr) return "";
  stalled_ = answer.by;
  return stalled_->stall_news(n);
}

void FaultSet::await_reset(long long now_us) {
  reset_since_us_ = now_us;
  reset_look_us_ = now_us;
  reset_pause_us_ = kFirstResetLookUs;
}

bool FaultSet::reset_due(long long now_us, long unacknowledged) {
  if (unacknowledged == 0) return true;
  if (unacknowledged < 0) {
    reset_look_us_ = reset_since_us_ + kUnknownDeliveryUs;
    return now_us >= reset_look_us_;
  }
  if (now_us >= reset_look_us_) {
    reset_look_us_ = now_us + reset_pause_us_;
    reset_pause_us_ = std::min(2 * reset_pause_us_, kLastResetLookUs);
  }
  return false;
}

std::string FaultSet::account() const {
  if (!scenario_) {
    const std::string done = phase_account();
    return done.empty() ? "" : "; faults: " + done.substr(2, done.size() - 3);
  }
  const FaultPhase& phase = phases_[current_];
  return "; phases: " + history_ + (history_.empty() ? "" : ", ") + "from " +
         std::to_string(phase.from) + " " + phase.text + phase_account();
}

std::string FaultSet::phase_account() const {
  // In the table's order, which the phase's faults keep.
  std::string done;
  for (const std::unique_ptr<Fault>& fault : faults_) {
    const std::string part = fault->account(phase_frames_, stalled_);
    if (!part.empty()) done += (done.empty() ? "" : ", ") + part;
  }
  return done.empty() ? "" : " (" + done + ")";
}

}  // namespace player
