// What the stream reader hands to the pages: the newest frame and the stream's state, each
// as the event a page receives. A page that is slow gets the newest frame, never a queue.
#ifndef VIEW_FRAME_FEED_H
#define VIEW_FRAME_FEED_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace view {

class FrameFeed {
 public:
  // How far one page has got: the last state and frame it was given.
  struct Cursor {
    std::uint64_t state = 0;
    std::uint64_t frame = 0;
  };

  // From the reader: a new state, or a new frame, each as its whole event.
  void publish_state(std::string event);
  void publish_frame(std::string event);
  // Ends every page's wait, at the end of the run.
  void close();

  // For a page: waits up to wait for a state or frame newer than cursor's, and gives the
  // newer ones in events (the state first), moving cursor on; events stays empty when the
  // wait ran out. False once the feed is closed.
  bool next(Cursor& cursor, std::chrono::milliseconds wait, std::string& events);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t state_number_ = 0;
  std::uint64_t frame_number_ = 0;
  std::string state_;
  std::string frame_;
  bool closed_ = false;
};

}  // namespace view

#endif
