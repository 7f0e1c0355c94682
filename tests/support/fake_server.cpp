#include "fake_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include "client_io.h"
#include "tcp_listener.h"
#include "test_limits.h"

FakeServer::FakeServer(FakeScript script, Socket listener) : listener_(std::move(listener)) {
  if (!listener_.valid()) return;  // port() stays 0, which the test reports
  port_ = port_of(listener_);
  if (port_ == 0) return;
  thread_ = std::thread([this, script = std::move(script)] { serve(script); });
}

void FakeServer::finish() {
  if (!thread_.joinable()) return;
  // Ignored: a listener that cannot be shut down has no wait on it to end.
  (void)shutdown(listener_.fd(), SHUT_RDWR);
  thread_.join();
}

void FakeServer::serve(const FakeScript& script) {
  if (!connection_waits(listener_, kEndLimit)) return;
  Socket client(accept(listener_.fd(), nullptr, nullptr));
  if (!client.valid()) return;
  // Each piece its own segment, as a slow network delivers it, not joined by Nagle's wait;
  // a fake that cannot do that must not pass for one, so it sends nothing.
  const int on = 1;
  if (setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return;
  const bool repeats = script.then == Then::kRepeatTheLast;
  std::size_t sent = 0;
  for (std::size_t i = 0; repeats || i < script.frames.size(); ++i) {
    // The client's end is a close after its last frame: no request byte, just the end.
    if (i > 0 && read_bytes(client.fd(), 1, kEndLimit).empty()) return;
    if (static_cast<int>(i) == script.reset_after) {
      reset_connection(client);
      return;
    }
    ++frames_begun_;
    const std::string& frame = script.frames[std::min(i, script.frames.size() - 1)];
    const std::size_t piece = script.piece > 0 ? script.piece : frame.size();
    for (std::size_t at = 0; at < frame.size(); at += piece) {
      if (at > 0) std::this_thread::sleep_for(script.pause);
      const std::string bytes = frame.substr(at, std::min(piece, script.limit_bytes - sent));
      if (bytes.empty() || !send_bytes(client.fd(), bytes)) return;
      sent += bytes.size();
      if (sent == script.limit_bytes) return;  // closes it, mid-frame or not
    }
  }
  if (script.then == Then::kSendStrayBytesLater) {
    std::this_thread::sleep_for(kStrayDelay);
    send_bytes(client.fd(), "xy");
  }
  if (script.then != Then::kClose) {
    extra_bytes_ = bytes_within(client.fd(), kEndLimit);
    return;
  }
  // An orderly end: the client's request for the next frame may be on its way, and a close
  // with it unread would reset the connection instead.
  // Ignored: a connection already gone has nothing to end, and the drain below sees that.
  (void)shutdown(client.fd(), SHUT_WR);
  bytes_within(client.fd(), kEndLimit);
}
