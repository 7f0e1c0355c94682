// A socket of a test's own that closes itself: a failed assertion returns from the test at
// once, and must not leave a connection open for the next case to meet.
#ifndef TEST_SUPPORT_SOCKET_H
#define TEST_SUPPORT_SOCKET_H

#include <unistd.h>

#include <utility>

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Closes it now, where the order of closes matters to the test. Nothing is left to do when
  // a close fails, so the result is ignored.
  void close() {
    if (fd_ >= 0) (void)::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

#endif
