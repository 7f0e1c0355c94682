#include "faults.h"

#include <algorithm>

#include "motion.h"

namespace {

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

// What each random choice is drawn for, so that no two share their numbers.
constexpr std::uint64_t kPieceDraw = 1;
constexpr std::uint64_t kHoldDraw = 2;

// SplitMix64's finaliser: every bit of x moves every bit of the result.
std::uint64_t mixed(std::uint64_t x) {
  x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31U);
}

// "1 frame", "3 frames" and the like.
std::string counted(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// An option with its value, and the variation after a colon when there is one.
std::string option_text(const char* option, long long value, long long vary) {
  return std::string(option) + " " + std::to_string(value) +
         (vary > 0 ? ":" + std::to_string(vary) : "");
}

}  // namespace

bool FaultOptions::any() const {
  return slice > 0 || latency || limit_bytes != kNever || reset_after != kNever ||
         stall_after != kNever || corrupt_every > 0;
}

ConnectionFaults::ConnectionFaults(const FaultOptions& options, long id)
    : options_(options), id_(id) {
  const std::uint64_t reset_bytes =
      options.reset_after == kNever ? kNever : options.reset_after * stream::kFrameSize;
  // At the same byte the limit comes first: its end goes at once, a reset waits for the
  // client to have every byte.
  if (options.limit_bytes != kNever && options.limit_bytes <= reset_bytes) {
    ending_ = Ending::kLimit;
    end_bytes_ = options.limit_bytes;
  } else if (reset_bytes != kNever) {
    ending_ = Ending::kReset;
    end_bytes_ = reset_bytes;
  }
  // A stall at or before that byte comes first, and once stalled nothing ends the connection.
  if (options.stall_after != kNever && options.stall_after * stream::kFrameSize <= end_bytes_) {
    ending_ = Ending::kNone;
    end_bytes_ = kNever;
  }
}

bool ConnectionFaults::makes(std::uint64_t n) const {
  return n < options_.stall_after && (end_bytes_ == kNever || n * stream::kFrameSize < end_bytes_);
}

long long ConnectionFaults::hold_us(std::uint64_t n) const {
  if (!options_.latency) return 0;
  const long long jitter_us = options_.jitter_ms * 1000;
  const long long base_us = options_.latency_ms * 1000 - jitter_us;
  if (jitter_us == 0) return base_us;
  const auto span = static_cast<std::uint64_t>(2 * jitter_us + 1);
  return base_us + static_cast<long long>(draw(kHoldDraw, n) % span);
}

void ConnectionFaults::note_requests(long long now_us, std::uint64_t count) {
  if (!asked_.empty() && (asked_.back().first >= now_us || asked_.size() >= kRequestTimes)) {
    asked_.back().first = std::max(asked_.back().first, now_us);
    asked_.back().second += count;
  } else {
    asked_.emplace_back(now_us, count);
  }
}

void ConnectionFaults::served_one() {
  if (--asked_.front().second == 0) asked_.erase(asked_.begin());
}

void ConnectionFaults::damage(std::uint64_t n, char* frame) {
  if (options_.corrupt_every == 0 || (n + 1) % options_.corrupt_every != 0) return;
  // The slot moves on with each damaged frame, so that a client's checks meet every offset.
  const std::uint64_t slot = ((n + 1) / options_.corrupt_every - 1) % stream::kSlotCount;
  frame[slot * stream::kSlotSize] = kDamage;
  ++damaged_;
}

std::size_t ConnectionFaults::next_send(std::uint64_t sent, std::size_t waiting) {
  std::uint64_t size = waiting;
  if (end_bytes_ != kNever) size = std::min(size, end_bytes_ - sent);
  if (options_.slice > 0) {
    if (sent >= piece_end_) piece_end_ = sent + piece_size(sent);
    size = std::min(size, piece_end_ - sent);
  }
  return static_cast<std::size_t>(size);
}

std::string ConnectionFaults::ending_reason() const {
  if (ending_ == Ending::kReset) {
    return "reset after " + counted(options_.reset_after, "whole frame") + " (--reset-after " +
           std::to_string(options_.reset_after) + ")";
  }
  const std::uint64_t whole = end_bytes_ / stream::kFrameSize;
  const std::uint64_t rest = end_bytes_ % stream::kFrameSize;
  const std::string where = rest == 0
                                ? "at the end of frame " + std::to_string(whole)
                                : std::to_string(rest) + " into frame " + std::to_string(whole + 1);
  return "cut after " + counted(end_bytes_, "byte") + ", " + where + " (--limit-bytes " +
         std::to_string(end_bytes_) + ")";
}

void ConnectionFaults::await_reset(long long now_us) {
  reset_since_us_ = now_us;
  reset_look_us_ = now_us;
  reset_pause_us_ = kFirstResetLookUs;
}

bool ConnectionFaults::reset_due(long long now_us, long unacknowledged) {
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

std::string ConnectionFaults::stall_news(std::uint64_t frames) {
  if (stall_told_) return "";
  stall_told_ = true;
  return "stalled after " + counted(frames, "frame") + " (--stall-after " +
         std::to_string(options_.stall_after) +
         "): nothing more is sent to it, and what it sends is read";
}

std::string ConnectionFaults::account(std::uint64_t frames_made) const {
  std::string done;
  const auto add = [&done](const std::string& what) { done += (done.empty() ? "" : ", ") + what; };
  if (options_.slice > 0 && sends_ > 0) {
    add(option_text("--slice", options_.slice, options_.slice_vary) + " made " +
        counted(sends_, "send"));
  }
  if (options_.latency && frames_made > 0) {
    add(option_text("--latency", options_.latency_ms, options_.jitter_ms) + " held " +
        counted(frames_made, "frame"));
  }
  if (damaged_ > 0) {
    add("--corrupt-every " + std::to_string(options_.corrupt_every) + " damaged " +
        counted(damaged_, "frame"));
  }
  if (stall_told_) add("--stall-after " + std::to_string(options_.stall_after) + " stalled it");
  return done.empty() ? "" : "; faults: " + done;
}

std::uint64_t ConnectionFaults::draw(std::uint64_t salt, std::uint64_t place) const {
  const auto connection = static_cast<std::uint64_t>(id_);
  return mixed(mixed(mixed(options_.seed) ^ connection) ^ (salt << 56U) ^ place);
}

std::uint64_t ConnectionFaults::piece_size(std::uint64_t start) const {
  const auto vary = static_cast<std::uint64_t>(options_.slice_vary);
  auto size = static_cast<std::uint64_t>(options_.slice);
  if (vary > 0) size = size - vary + draw(kPieceDraw, start) % (2 * vary + 1);
  // A piece never reaches into the next frame: every frame is cut on its own.
  return std::min(size, stream::kFrameSize - start % stream::kFrameSize);
}
