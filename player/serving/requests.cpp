#include "requests.h"

#include <algorithm>

namespace player {

namespace {

// Request times kept; past them new requests join the latest, whose frames are then timed a
// little later, so that a flood still costs no more.
constexpr std::size_t kRequestTimes = 256;

}  // namespace

void Requests::add(long long now_us, std::uint64_t count) {
  // Counted, never kept one by one: a flood costs nothing but the count, which cannot
  // overflow in any run that ends.
  owed_ += count;
  if (!timed_) return;
  if (!times_.empty() && (times_.back().first >= now_us || times_.size() >= kRequestTimes)) {
    times_.back().first = std::max(times_.back().first, now_us);
    times_.back().second += count;
  } else {
    times_.emplace_back(now_us, count);
  }
}

void Requests::served_one() {
  --owed_;
  if (timed_ && --times_.front().second == 0) times_.erase(times_.begin());
}

}  // namespace player
