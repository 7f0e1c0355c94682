// One client of the player: its socket, how far its source has got, the requests it has
// made, and the bytes still waiting to go out to it.
#ifndef CLIENT_CONNECTION_H
#define CLIENT_CONNECTION_H

#include <cstdint>
#include <string>

#include "events.h"
#include "frame_source.h"

class Connection {
 public:
  // Takes s, a non-blocking connection accepted at start_us; the first frame is owed at once.
  Connection(SOCKET s, long id, std::string peer, const FrameSource& source, long long start_us);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] SOCKET socket() const { return socket_; }
  [[nodiscard]] long id() const { return id_; }
  [[nodiscard]] const std::string& peer() const { return peer_; }
  [[nodiscard]] bool wants_read() const { return !peer_ended_ && state_ != State::kClosed; }
  [[nodiscard]] bool wants_write() const { return state_ == State::kOpen && waiting() > 0; }
  [[nodiscard]] bool closed() const { return state_ == State::kClosed; }
  [[nodiscard]] std::uint64_t frames_sent() const { return bytes_sent_ / kStreamFrameSize; }
  // How the connection ended, for its departure line.
  [[nodiscard]] const std::string& ending() const { return ending_; }
  // When something falls due for it without a socket event, in the clock's microseconds;
  // -1 when nothing does.
  [[nodiscard]] long long next_wake_us() const;

  // Reads what the client sent: request bytes are counted, the end or failure noted.
  void on_readable();
  // Writes frames owed or due by now_us, as far as the connection takes them.
  void advance(long long now_us);
  // Closes it at once, as the player stops.
  void stop();

 private:
  enum class State {
    kOpen,      // serving
    kDraining,  // sent its last byte and its end, reading until the client ends too
    kClosed,
  };

  [[nodiscard]] std::size_t waiting() const { return out_.size() - out_sent_; }
  void queue_frames(long long now_us);
  void flush();
  // Sends the end after every byte written and lets the client read them all before the
  // socket closes: a close with request bytes unread would reset the connection instead.
  void finish(const std::string& how, long long now_us);
  void close_now(const std::string& how, bool reset);
  static std::string failure(const char* call);

  SOCKET socket_;
  long id_;
  std::string peer_;
  const FrameSource& source_;
  long long start_us_;
  std::uint64_t next_frame_ = 0;
  std::uint64_t requests_ = 1;  // the frame at connect is owed without one
  bool peer_ended_ = false;
  std::string out_;
  std::size_t out_sent_ = 0;  // bytes of out_ already taken by the system
  std::uint64_t bytes_sent_ = 0;
  State state_ = State::kOpen;
  long long drain_deadline_us_ = 0;
  std::string ending_;
};

#endif
