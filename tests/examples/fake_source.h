// A joint stream server of the examples' suite, with the faults a client meets on a real
// network: frames in small pieces with pauses between them, a connection closed after so many
// bytes, one reset after so many frames.
#ifndef TESTS_EXAMPLES_FAKE_SOURCE_H
#define TESTS_EXAMPLES_FAKE_SOURCE_H

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "socket.h"

// How a fake serves its one connection. Frame i goes out at connect (i = 0) or after the i-th
// request byte, as the real server's do.
struct FakeScript {
  std::vector<std::string> frames;     // frame i, the last one again for every later request
  std::size_t piece = 0;               // bytes per send; 0: a whole frame in one send
  std::chrono::milliseconds pause{0};  // before each piece but a frame's first
  std::size_t limit_bytes = std::numeric_limits<std::size_t>::max();  // then it closes
  int reset_after = -1;  // frames sent before a reset in place of the next one; -1: none
};

// A one-connection server on 127.0.0.1 at a port the system picks, serving in a thread.
class FakeSource {
 public:
  explicit FakeSource(FakeScript script);
  // Ends an accept that no client answered.
  ~FakeSource();
  FakeSource(const FakeSource&) = delete;
  FakeSource& operator=(const FakeSource&) = delete;

  // The port it listens on, or 0 if it could not listen.
  [[nodiscard]] int port() const { return port_; }
  // How many frames it began to send, once the client has gone; waits for that.
  int frames_begun();

 private:
  void serve(const FakeScript& script);

  Socket listener_;
  int port_ = 0;
  int frames_begun_ = 0;
  std::thread thread_;
};

#endif
