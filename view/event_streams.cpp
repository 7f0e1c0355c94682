#include "event_streams.h"

#include <microhttpd.h>

#include <algorithm>
#include <memory>
#include <string>

namespace view {

namespace {

// The longest a stream goes without a byte.
constexpr std::chrono::milliseconds kKeepAlive(1000);
// What MHD takes from a stream at a time: a state and a frame fit in it.
constexpr std::size_t kBlock = 4096;

// A page that lost the stream tries again soon; and a comment, which a page ignores.
const FrameFeed::Event kRetry = std::make_shared<const std::string>("retry: 1000\n\n");
const FrameFeed::Event kComment = std::make_shared<const std::string>(":\n\n");

}  // namespace

// One page's stream: the events it was sent, and those not wholly taken yet.
struct EventStreams::Stream {
  EventStreams* owner;
  MHD_Connection* connection;
  std::uint64_t state = 0;  // the numbers of the newest sent
  std::uint64_t frame = 0;
  FrameFeed::Event pending[3];  // a state and a frame at most, or the retry, or a comment
  int pending_count = 0;
  std::size_t offset = 0;  // into pending[0]
  bool waiting = false;    // suspended, until the feed changes
  bool comment_due = false;
  Clock::time_point last_sent;

  void push(FrameFeed::Event event) { pending[pending_count++] = std::move(event); }
};

bool EventStreams::full() const {
  return streams_.size() >= static_cast<std::size_t>(kEventStreamLimit);
}

MHD_Response* EventStreams::open(MHD_Connection* connection) {
  if (streams_.empty()) {
    // Watched first: a change after it wakes the web server, one before it is in newest_.
    watched_ = true;
    newest_ = feed_.newest();
  }
  auto stream = std::make_unique<Stream>();
  stream->owner = this;
  stream->connection = connection;
  stream->last_sent = Clock::now();
  stream->push(kRetry);
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kBlock, read, stream.get(), done);
  if (response == nullptr) return nullptr;
  streams_.push_back(stream.release());  // the response owns it now, and frees it with done
  return response;
}

template <typename Wanted>
void EventStreams::resume(Wanted wanted) {
  for (Stream* stream : streams_) {
    if (stream->waiting && wanted(*stream)) {
      stream->waiting = false;
      MHD_resume_connection(stream->connection);
    }
  }
}

void EventStreams::feed_changed() {
  if (streams_.empty()) return;  // taken as the next stream opens
  newest_ = feed_.newest();
  resume([](const Stream& /*stream*/) { return true; });
}

void EventStreams::keep_alive(Clock::time_point now) {
  resume([now](Stream& stream) {
    stream.comment_due = now - stream.last_sent >= kKeepAlive;
    return stream.comment_due;
  });
}

void EventStreams::end_all() {
  ending_ = true;
  resume([](const Stream& /*stream*/) { return true; });
}

ssize_t EventStreams::read(void* cls, std::uint64_t /*pos*/, char* buf, std::size_t max) {
  auto& stream = *static_cast<Stream*>(cls);
  const EventStreams& owner = *stream.owner;
  if (stream.pending_count == 0) {
    if (owner.ending_ || owner.newest_.closed) return MHD_CONTENT_READER_END_OF_STREAM;
    if (owner.newest_.state_number != stream.state && owner.newest_.state) {
      stream.push(owner.newest_.state);
      stream.state = owner.newest_.state_number;
    }
    if (owner.newest_.frame_number != stream.frame && owner.newest_.frame) {
      stream.push(owner.newest_.frame);
      stream.frame = owner.newest_.frame_number;
    }
    if (stream.pending_count == 0 && stream.comment_due) stream.push(kComment);
    stream.comment_due = false;
    if (stream.pending_count == 0) {
      // Nothing to send: out of the event loop until the feed changes.
      stream.waiting = true;
      MHD_suspend_connection(stream.connection);
      return 0;
    }
  }
  std::size_t sent = 0;
  while (sent < max && stream.pending_count > 0) {
    const std::string& text = *stream.pending[0];
    const std::size_t n = std::min(max - sent, text.size() - stream.offset);
    std::copy_n(text.data() + stream.offset, n, buf + sent);
    sent += n;
    stream.offset += n;
    if (stream.offset == text.size()) {
      std::move(stream.pending + 1, stream.pending + stream.pending_count, stream.pending);
      stream.pending[--stream.pending_count].reset();
      stream.offset = 0;
    }
  }
  stream.last_sent = Clock::now();
  return static_cast<ssize_t>(sent);
}

void EventStreams::done(void* cls) {
  auto* stream = static_cast<Stream*>(cls);
  std::vector<Stream*>& streams = stream->owner->streams_;
  streams.erase(std::find(streams.begin(), streams.end(), stream));
  if (streams.empty()) stream->owner->watched_ = false;
  delete stream;
}

}  // namespace view
