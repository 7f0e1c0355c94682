// The requests a client has made and not yet been served: counted once, here, and, when a
// fault times frames by their requests, with when they came.
#ifndef PLAYER_REQUESTS_H
#define PLAYER_REQUESTS_H

#include <cstdint>
#include <utility>
#include <vector>

namespace player {

class Requests {
 public:
  // With timed, the times of the requests are kept too.
  explicit Requests(bool timed) : timed_(timed) {}

  // count requests read at now_us.
  void add(long long now_us, std::uint64_t count);
  // How many are owed a frame.
  [[nodiscard]] std::uint64_t owed() const { return owed_; }
  // When the oldest owed request came; 0 when times are not kept. Only while one is owed.
  [[nodiscard]] long long oldest_us() const { return timed_ ? times_.front().first : 0; }
  // Forgets the oldest owed request, whose frame has been made.
  void served_one();

 private:
  bool timed_;
  std::uint64_t owed_ = 0;
  // When the requests not yet served came, oldest first, each with a count.
  std::vector<std::pair<long long, std::uint64_t>> times_;
};

}  // namespace player

#endif
