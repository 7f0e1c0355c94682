#include "source_connection.h"

#include <cstring>
#include <vector>

#include "frame_layout.h"

namespace view {

bool SourceConnection::wait_for(bool write, int timeout_ms) {
  if (!waits_.watch(socket_, 0, !write, write)) return false;
  const long long deadline = monotonic_microseconds() + static_cast<long long>(timeout_ms) * 1000;
  std::vector<SocketEvent> ready;
  for (;;) {
    const long long left = deadline - monotonic_microseconds();
    if (left <= 0 || stop_requested()) return false;
    const int count = waits_.wait(left, ready);
    // Any word from the socket, its end and its failure included, is for the next call.
    if (count > 0) return true;
    // A failed wait is taken as no answer, as the time it waits for would be lost anyway.
    if (count < 0) return false;
  }
}

SourceConnection::~SourceConnection() {
  if (socket_ == INVALID_SOCKET) return;
  waits_.forget(socket_);
  // Ignored: the run is done with the connection either way.
  (void)closesocket(socket_);
}

bool SourceConnection::open(const std::string& host, int port, int timeout_ms, std::string& words) {
  const std::string address = client::source_address(host, port);
  const hostent* found = gethostbyname(host.c_str());
  if (found == nullptr || found->h_addrtype != AF_INET) {
    words = client::no_address_words(host);
    return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<unsigned short>(port));
  std::memcpy(&addr.sin_addr, found->h_addr_list[0], sizeof addr.sin_addr);

  socket_ = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_ == INVALID_SOCKET) {
    words = "socket() error " + std::to_string(WSAGetLastError());
    return false;
  }
  if (!make_non_blocking(socket_)) {
    words = "cannot connect to " + address + " (ioctlsocket() error " +
            std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  // The POSIX call: the layer's connect would block, and no stop could reach it.
  const int fd = static_cast<int>(socket_);
  int code = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    code = errno;
    if (code == EINPROGRESS) {
      if (!wait_for(true, timeout_ms)) {
        code = ETIMEDOUT;
      } else {
        socklen_t size = sizeof code;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0) code = errno;
      }
    }
  }
  if (code == 0) return true;
  if (!stop_requested()) words = client::connect_failure_words(code, address);
  return false;
}

bool SourceConnection::read_frame(char* frame, long number, int timeout_ms, client::FrameCut& cut) {
  cut = client::FrameCut{};
  cut.number = number;
  cut.timeout_ms = timeout_ms;
  while (cut.got < stream::kFrameSize) {
    const int n =
        receive_some(socket_, frame + cut.got, static_cast<int>(stream::kFrameSize - cut.got));
    if (n > 0) {
      cut.got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (n == SOCKET_ERROR) {
      cut.failure = WSAGetLastError();
      return false;
    }
    if (!wait_for(false, timeout_ms)) {
      cut.silent = true;
      return false;
    }
  }
  return true;
}

void SourceConnection::request() {
  // Not examined: see the declaration.
  (void)send_some(socket_, "r", 1);
}

bool pause_unless_stopped(long long microseconds) {
  // A set of no sockets, whose wait is a sleep that a stop request ends; the reader's alone.
  static SocketSet nothing;
  std::vector<SocketEvent> ready;
  const long long deadline = monotonic_microseconds() + microseconds;
  for (;;) {
    const long long left = deadline - monotonic_microseconds();
    if (stop_requested()) return false;
    if (left <= 0) return true;
    // Ignored: a failed wait only makes the next look at the clock come sooner.
    (void)nothing.wait(left, ready);
  }
}

}  // namespace view
