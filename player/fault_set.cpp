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

std::string counted(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool FaultPlan::random() const {
  for (const FaultPhase& phase : phases) {
    for (const FaultPhase::Entry& entry : phase.faults) {
      if (entry.spec->random()) return true;
    }
  }
  return false;
}

FaultPhase& FaultPlan::command_line() {
  if (phases.empty()) phases.emplace_back();
  return phases.front();
}

const FaultPhase& FaultPlan::for_client(long /*id*/) const { return phases.front(); }

FaultSet::FaultSet(const FaultPlan& plan, long id) : phase_(plan.for_client(id)) {
  const FaultContext context{plan.seed, id};
  faults_.reserve(phase_.faults.size());
  for (const FaultPhase::Entry& entry : phase_.faults) {
    faults_.push_back(Held{entry.spec->start(context), entry.departure_place});
    holds_ = holds_ || entry.spec->holds();
  }
}

FrameAnswer FaultSet::frame(std::uint64_t n, long long due_us, long long now_us) const {
  FrameAnswer made;
  made.at_us = due_us;
  const FrameStep step{n - phase_.from, due_us, now_us};
  FrameAnswer answer = made;
  // A stall before the frame comes first, then an end before it, then the latest hold.
  for (const Held& held : faults_) {
    FrameAnswer own = made;
    held.fault->frame(step, own);
    if (own.kind == FrameAnswer::Kind::kStall) return own;
    if (own.kind == FrameAnswer::Kind::kNone) {
      answer = own;
    } else if (answer.kind == FrameAnswer::Kind::kMake) {
      answer.at_us = std::max(answer.at_us, own.at_us);
    }
  }
  return answer;
}

void FaultSet::shape(std::uint64_t n, char* frame) {
  for (const Held& held : faults_) held.fault->shape(n - phase_.from, frame);
}

SendAnswer FaultSet::send(std::uint64_t sent, std::size_t waiting, long long start_us,
                          long long now_us) {
  SendAnswer answer;
  answer.bytes = waiting;
  const SendStep step{sent, waiting, start_us, now_us};
  for (const Held& held : faults_) held.fault->send(step, answer);
  if (answer.end_bytes != kNever && sent >= answer.end_bytes &&
      answer.end_bytes % stream::kFrameSize == 0) {
    // An end at a frame's end where the stream stalls before the next frame never comes:
    // once stalled, no fault ends the connection.
    const FrameAnswer next = frame(answer.end_bytes / stream::kFrameSize, now_us, now_us);
    if (next.kind == FrameAnswer::Kind::kStall) {
      answer.end_bytes = kNever;
      answer.how = Ending::kNone;
      answer.by = nullptr;
    }
  }
  return answer;
}

void FaultSet::sent(std::size_t bytes) {
  for (const Held& held : faults_) held.fault->sent(bytes);
}

std::string FaultSet::ending_reason(const SendAnswer& answer) {
  return answer.by != nullptr ? answer.by->ending_reason() : "";
}

std::string FaultSet::stall_news(std::uint64_t n, const FrameAnswer& answer) {
  if (stalled_ != nullptr || answer.by == nullptr) return "";
  stalled_ = answer.by;
  return stalled_->stall_news(n - phase_.from);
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

std::string FaultSet::account(std::uint64_t frames_made) const {
  std::vector<const Held*> in_place;
  in_place.reserve(faults_.size());
  for (const Held& held : faults_) in_place.push_back(&held);
  std::stable_sort(in_place.begin(), in_place.end(), [](const Held* a, const Held* b) {
    return a->departure_place < b->departure_place;
  });
  const std::uint64_t made = frames_made > phase_.from ? frames_made - phase_.from : 0;
  std::string done;
  for (const Held* held : in_place) {
    const std::string part = held->fault->account(made, stalled_);
    if (!part.empty()) done += (done.empty() ? "" : ", ") + part;
  }
  return done.empty() ? "" : "; faults: " + done;
}

}  // namespace player
