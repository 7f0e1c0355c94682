// A joint stream server of a test's own, serving one connection in a thread, that breaks the
// wire rules or meets the faults of a real network as its script says: frames in small pieces
// with pauses between them, a connection closed after so many bytes, a reset after so many
// frames, stray bytes, an orderly end once its frames are sent.
#ifndef TEST_SUPPORT_FAKE_SERVER_H
#define TEST_SUPPORT_FAKE_SERVER_H

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "socket.h"
#include "tcp_listener.h"

// What a fake does once it has sent the last of its frames.
enum class Then {
  kRepeatTheLast,        // sends it again for every later request
  kClose,                // ends its side in order and waits for the client to end its own
  kWaitForTheClient,     // sends nothing more; counts what the client sends until it ends
  kSendStrayBytesLater,  // sends "xy" kStrayDelay later, then as kWaitForTheClient
};

// Stray bytes come this long after the last frame under Then::kSendStrayBytesLater.
constexpr std::chrono::milliseconds kStrayDelay(500);

// How a fake serves its one connection. Frame i goes out at connect (i = 0) or after the i-th
// request byte, as the real server's do; a frame may be any bytes, a part of one or several.
struct FakeScript {
  std::vector<std::string> frames;
  Then then = Then::kRepeatTheLast;
  std::size_t piece = 0;               // bytes per send; 0: a whole frame in one send
  std::chrono::milliseconds pause{0};  // before each piece but a frame's first
  std::size_t limit_bytes = std::numeric_limits<std::size_t>::max();  // then it closes
  int reset_after = -1;  // frames sent before a reset in place of the next one; -1: none
};

class FakeServer {
 public:
  // Serves script on listener, by default one on 127.0.0.1 at a port the system picks.
  explicit FakeServer(FakeScript script, Socket listener = listen_on_loopback());
  ~FakeServer() { finish(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  [[nodiscard]] bool listening() const { return port_ != 0; }
  // The port it listens on, or 0 if it could not listen.
  [[nodiscard]] int port() const { return port_; }
  // Ends the server, once its client has gone (a wait that no client answered ends at once).
  void finish();
  // How many frames it began to send; after finish().
  [[nodiscard]] int frames_begun() const { return frames_begun_; }
  // The bytes the client sent beyond the requests its frames answered; after finish().
  [[nodiscard]] std::size_t extra_bytes() const { return extra_bytes_; }

 private:
  void serve(const FakeScript& script);

  Socket listener_;
  int port_ = 0;
  int frames_begun_ = 0;
  std::size_t extra_bytes_ = 0;
  std::thread thread_;
};

#endif
