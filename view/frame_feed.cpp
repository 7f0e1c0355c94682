#include "frame_feed.h"

#include <utility>

namespace view {

void FrameFeed::publish_state(std::string event) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_ = std::move(event);
    ++state_number_;
  }
  changed_.notify_all();
}

void FrameFeed::publish_frame(std::string event) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    frame_ = std::move(event);
    ++frame_number_;
  }
  changed_.notify_all();
}

void FrameFeed::close() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool FrameFeed::next(Cursor& cursor, std::chrono::milliseconds wait, std::string& events) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, wait, [&] {
    return closed_ || state_number_ != cursor.state || frame_number_ != cursor.frame;
  });
  if (closed_) return false;
  events.clear();
  if (state_number_ != cursor.state) {
    events += state_;
    cursor.state = state_number_;
  }
  if (frame_number_ != cursor.frame) {
    events += frame_;
    cursor.frame = frame_number_;
  }
  return true;
}

}  // namespace view
