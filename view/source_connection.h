// One connection to the joint stream server, read as joint_client reads it: a frame whole
// whatever pieces it comes in, each gap between bytes within a time limit, one request byte
// for each frame after the first. Every wait gives way at once to a stop request.
#ifndef VIEW_SOURCE_CONNECTION_H
#define VIEW_SOURCE_CONNECTION_H

#include <string>

#include "end_words.h"
#include "events.h"
#include "sockets.h"

namespace view {

class SourceConnection {
 public:
  SourceConnection() = default;
  ~SourceConnection();
  SourceConnection(const SourceConnection&) = delete;
  SourceConnection& operator=(const SourceConnection&) = delete;

  // Connects to host:port within timeout_ms: true once connected; else false, with words
  // saying why unless a stop was requested.
  bool open(const std::string& host, int port, int timeout_ms, std::string& words);

  // Reads the next whole frame (number, 1 the first) into frame, kFrameSize bytes: true
  // once it is whole; else false, with cut saying how it failed unless a stop was requested.
  bool read_frame(char* frame, long number, int timeout_ms, client::FrameCut& cut);

  // Asks for one more frame. Not examined: a connection that has ended shows in the read
  // that follows, as it does for joint_client.
  void request();

 private:
  // Waits up to timeout_ms for the socket to have a byte or its end (or, with write, for the
  // connect to finish), or for a stop: whether it did.
  bool wait_for(bool write, int timeout_ms);

  SOCKET socket_ = INVALID_SOCKET;
  SocketSet waits_;
};

// Waits microseconds, or until a stop is requested: whether the time ran out undisturbed.
bool pause_unless_stopped(long long microseconds);

}  // namespace view

#endif
