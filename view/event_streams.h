// The pages' event streams, all served by the web server's one thread over libmicrohttpd: a
// stream that has sent every event there is waits suspended, out of the event loop, until the
// feed changes; then every waiting stream is resumed and sent the newest state and frame, the
// texts the reader made once for all of them. A stream whose page reads slowly is not called
// on until its socket takes bytes again, and then skips to the newest frame.
#ifndef VIEW_EVENT_STREAMS_H
#define VIEW_EVENT_STREAMS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "frame_feed.h"

struct MHD_Connection;
struct MHD_Response;

namespace view {

// Event streams served at once; one more is told that the view is full, and to come back.
constexpr int kEventStreamLimit = 256;

class EventStreams {
 public:
  using Clock = std::chrono::steady_clock;

  explicit EventStreams(const FrameFeed& feed) : feed_(feed) {}
  ~EventStreams() = default;
  EventStreams(const EventStreams&) = delete;
  EventStreams& operator=(const EventStreams&) = delete;

  // Whether kEventStreamLimit streams are served.
  [[nodiscard]] bool full() const;
  // Whether any stream is served: from any thread, so that a change of the feed wakes the web
  // server only when a page watches.
  [[nodiscard]] bool watched() const { return watched_.load(); }
  // The response of a new stream for connection; nullptr if none could be made.
  MHD_Response* open(MHD_Connection* connection);

  // After the feed has changed: its newest events are taken, and every waiting stream goes on.
  void feed_changed();
  // Every waiting stream that has sent nothing for a second goes on with a comment, so that a
  // page that has gone is noticed.
  void keep_alive(Clock::time_point now);
  // Every stream ends, waiting or not: before the web server stops, which it may not do with
  // a connection suspended.
  void end_all();

 private:
  struct Stream;

  // MHD's reader of a stream's bytes, and its word that the stream's response is done.
  static ssize_t read(void* cls, std::uint64_t pos, char* buf, std::size_t max);
  static void done(void* cls);

  // Resumes the waiting streams for which wanted, which may mark them, says yes.
  template <typename Wanted>
  void resume(Wanted wanted);

  const FrameFeed& feed_;
  FrameFeed::Newest newest_;
  bool ending_ = false;
  std::vector<Stream*> streams_;
  std::atomic<bool> watched_{false};
};

}  // namespace view

#endif
