#include "frame_feed.h"

#include <utility>

namespace view {

void FrameFeed::publish_state(std::string event) {
  auto made = std::make_shared<const std::string>(std::move(event));
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::swap(newest_.state, made);  // the one it replaces is freed outside the lock
    ++newest_.state_number;
  }
  changed();
}

void FrameFeed::publish_frame(std::string event) {
  auto made = std::make_shared<const std::string>(std::move(event));
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::swap(newest_.frame, made);  // the one it replaces is freed outside the lock
    ++newest_.frame_number;
  }
  changed();
}

void FrameFeed::close() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    newest_.closed = true;
  }
  changed();
}

FrameFeed::Newest FrameFeed::newest() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return newest_;
}

}  // namespace view
