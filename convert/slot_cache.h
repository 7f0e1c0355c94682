// What an output makes of a slot, kept for the slots met last by their 8 bytes: a capture's
// slots take few values, so that each is made once, not at every frame it comes in. At most
// kMostKept are held, some megabytes whatever the length of the capture.
#ifndef CONVERT_SLOT_CACHE_H
#define CONVERT_SLOT_CACHE_H

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "frame_layout.h"

namespace convert {

template <typename Made>
class SlotCache {
 public:
  static constexpr std::size_t kMostKept = 65536;

  // What make(slot) gives for the slot, made now if it is not kept.
  template <typename Make>
  const Made& of(const char* slot, Make make) {
    static_assert(sizeof(std::uint64_t) == stream::kSlotSize, "a slot is its key");
    std::uint64_t key = 0;
    std::memcpy(&key, slot, sizeof key);
    const auto found = kept_.find(key);
    if (found != kept_.end()) return found->second;
    if (kept_.size() == kMostKept) kept_.clear();
    return kept_[key] = make(slot);
  }

 private:
  std::unordered_map<std::uint64_t, Made> kept_;
};

}  // namespace convert

#endif
