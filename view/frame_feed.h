// What the stream reader hands to the pages: the newest frame and the stream's state, each
// as the whole event a page receives, made once and shared by every page. A page that is slow
// gets the newest frame, never a queue, and the reader never waits for a page.
#ifndef VIEW_FRAME_FEED_H
#define VIEW_FRAME_FEED_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace view {

class FrameFeed {
 public:
  using Event = std::shared_ptr<const std::string>;

  // The newest of each, numbered from 1 as they came (0: none yet).
  struct Newest {
    std::uint64_t state_number = 0;
    std::uint64_t frame_number = 0;
    Event state;
    Event frame;
    bool closed = false;
  };

  // From the reader: a new state, or a new frame, each as its whole event.
  void publish_state(std::string event);
  void publish_frame(std::string event);
  // The end of the run, after which every page's stream ends.
  void close();

  // For the pages, at any time: the newest events.
  [[nodiscard]] Newest newest() const;

  // Called after every change, on the thread that made it, outside the feed's lock: how the
  // pages learn of one. Set once, before the first change.
  void on_change(std::function<void()> notify) { notify_ = std::move(notify); }

 private:
  void changed() const {
    if (notify_) notify_();
  }

  mutable std::mutex mutex_;
  Newest newest_;
  std::function<void()> notify_;
};

}  // namespace view

#endif
