#include "fake_source.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include "connection.h"
#include "test_limits.h"

FakeSource::FakeSource(FakeScript script)
    : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  auto* const any = reinterpret_cast<sockaddr*>(&addr);
  if (!listener_.valid() || bind(listener_.fd(), any, sizeof addr) != 0 ||
      listen(listener_.fd(), 1) != 0 || getsockname(listener_.fd(), any, &length) != 0) {
    return;  // port() stays 0, which the test reports
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this, script = std::move(script)] { serve(script); });
}

FakeSource::~FakeSource() {
  // Ignored: a listener that cannot be shut down has no accept waiting on it.
  (void)shutdown(listener_.fd(), SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

int FakeSource::frames_begun() {
  if (thread_.joinable()) thread_.join();
  return frames_begun_;
}

void FakeSource::serve(const FakeScript& script) {
  Socket client(accept(listener_.fd(), nullptr, nullptr));
  if (!client.valid()) return;
  // Each piece its own segment, as a slow network delivers it, not joined by Nagle's wait;
  // a fake that cannot do that must not pass for one, so it sends nothing.
  const int on = 1;
  if (setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return;
  std::size_t sent = 0;
  for (int i = 0;; ++i) {
    // The client's end is a close after its last frame: no request byte, just the end.
    if (i > 0 && read_bytes(client.fd(), 1, kEndLimit).empty()) return;
    if (i == script.reset_after) {
      reset_connection(client);
      return;
    }
    ++frames_begun_;
    const std::string& frame =
        script.frames[std::min(static_cast<std::size_t>(i), script.frames.size() - 1)];
    const std::size_t piece = script.piece > 0 ? script.piece : frame.size();
    for (std::size_t at = 0; at < frame.size(); at += piece) {
      if (at > 0) std::this_thread::sleep_for(script.pause);
      const std::string bytes = frame.substr(at, std::min(piece, script.limit_bytes - sent));
      if (bytes.empty() || !send_bytes(client.fd(), bytes)) return;
      sent += bytes.size();
      if (sent == script.limit_bytes) return;  // closes it, mid-frame or not
    }
  }
}
