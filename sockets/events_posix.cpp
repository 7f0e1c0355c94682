// The calls of a program that serves many connections at once, over POSIX sockets and poll.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <vector>

#include "events.h"

namespace {

int fd(SOCKET s) { return static_cast<int>(s); }

volatile std::sig_atomic_t stop_signal = 0;

// The signals outside the wait: only a wait lets them through, so none can come between the
// look at stop_signal and the wait that would then sleep through it.
sigset_t outside_wait;
sigset_t inside_wait;

extern "C" void note_stop(int /*signal*/) { stop_signal = 1; }

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

bool make_non_blocking(SOCKET s) {
  const int flags = fcntl(fd(s), F_GETFL);
  return flags >= 0 && fcntl(fd(s), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool send_without_delay(SOCKET s) {
  const int on = 1;
  return ::setsockopt(fd(s), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

int send_some(SOCKET s, const char* buf, int len) {
  for (;;) {
    const ssize_t n =
        ::send(fd(s), static_cast<const void*>(buf), static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    return would_block() ? kWouldBlock : SOCKET_ERROR;
  }
}

int receive_some(SOCKET s, char* buf, int len) {
  for (;;) {
    const ssize_t n = ::recv(fd(s), static_cast<void*>(buf), static_cast<size_t>(len), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    return would_block() ? kWouldBlock : SOCKET_ERROR;
  }
}

SOCKET accept_waiting(SOCKET listener, bool& none_waiting) {
  for (;;) {
    // CLOEXEC: no program the process might start keeps a client's connection open.
    const int client = accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      none_waiting = false;
      return static_cast<SOCKET>(client);
    }
    if (errno == EINTR) continue;
    // A connection that was reset while it waited is gone already: as if none had waited.
    none_waiting = would_block() || errno == ECONNABORTED;
    return INVALID_SOCKET;
  }
}

bool local_address(SOCKET s, sockaddr_in& address) {
  socklen_t size = sizeof address;
  return getsockname(fd(s), reinterpret_cast<sockaddr*>(&address), &size) == 0;
}

bool peer_address(SOCKET s, sockaddr_in& address) {
  socklen_t size = sizeof address;
  return getpeername(fd(s), reinterpret_cast<sockaddr*>(&address), &size) == 0;
}

void close_with_reset(SOCKET s) {
  const linger abort_on_close{1, 0};
  // Ignored: without it the close is an orderly one, and the connection ends all the same.
  (void)::setsockopt(fd(s), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  (void)closesocket(s);  // ignored: nothing is left to do with a socket that failed to close
}

bool end_sending(SOCKET s) { return shutdown(fd(s), SHUT_WR) == 0; }

long unacknowledged_bytes(SOCKET s) {
  int queued = 0;
  // SIOCOUTQ: for TCP, the bytes written that the peer has not acknowledged yet.
  if (ioctl(fd(s), SIOCOUTQ, &queued) != 0) return -1;  // NOLINT(cppcoreguidelines-pro-type-vararg)
  return queued;
}

int wait_for_sockets(SocketWatch* watches, std::size_t count, long long timeout_us) {
  // Kept from wait to wait: a program that waits serves from one thread.
  static std::vector<pollfd> polled;
  polled.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto events = static_cast<short>((watches[i].want_read ? POLLIN : 0) |
                                           (watches[i].want_write ? POLLOUT : 0));
    polled[i] = pollfd{fd(watches[i].socket), events, 0};
  }
  const timespec limit{static_cast<time_t>(timeout_us / 1000000),
                       static_cast<long>(timeout_us % 1000000) * 1000L};
  const int ready =
      ppoll(polled.data(), polled.size(), timeout_us < 0 ? nullptr : &limit, &inside_wait);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  for (std::size_t i = 0; i < count; ++i) {
    const short got = polled[i].revents;
    // An ended or failed connection shows as readable, so that its read tells which it was.
    watches[i].readable = (got & (POLLIN | POLLHUP | POLLERR)) != 0;
    watches[i].writable = (got & POLLOUT) != 0;
  }
  return ready;
}

long long monotonic_microseconds() {
  timespec now{};
  // Ignored: CLOCK_MONOTONIC is always there on the systems this builds for.
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void catch_stop_requests() {
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  // Ignored: sigaction fails only for a bad signal number, and these are good ones.
  (void)sigaction(SIGINT, &action, nullptr);
  (void)sigaction(SIGTERM, &action, nullptr);
  // A closed terminal or a hang-up from a service manager ends the run as SIGTERM does.
  (void)sigaction(SIGHUP, &action, nullptr);
  // A write to a closed standard output or error fails rather than ending the run.
  (void)std::signal(SIGPIPE, SIG_IGN);
  sigemptyset(&outside_wait);
  sigaddset(&outside_wait, SIGINT);
  sigaddset(&outside_wait, SIGTERM);
  sigaddset(&outside_wait, SIGHUP);
  // Ignored: with the signals left open, a stop can at worst wait for the next wake-up.
  (void)sigprocmask(SIG_BLOCK, &outside_wait, &inside_wait);
  sigdelset(&inside_wait, SIGINT);
  sigdelset(&inside_wait, SIGTERM);
  sigdelset(&inside_wait, SIGHUP);
}

bool stop_requested() { return stop_signal != 0; }

bool allow_sockets(int count) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  // The standard streams and the listener come on top of the connections.
  const rlim_t wanted = static_cast<rlim_t>(count) + 16;
  if (files.rlim_cur >= wanted) return true;
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < wanted) return false;
  files.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &files) == 0;
}
