// The calls of a program that serves many connections at once, over Linux sockets and epoll.
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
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

volatile std::sig_atomic_t view_signal = 0;

extern "C" void note_view(int /*signal*/) { view_signal = 1; }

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

bool bound_send_buffer(SOCKET s, int bytes) {
  // Linux doubles the value asked for, the half beyond it for its own bookkeeping.
  const int asked = bytes / 2;
  return ::setsockopt(fd(s), SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked) == 0;
}

// epoll: the system keeps the set, and a wait hands over the ready sockets alone.
struct SocketSet::System {
  int epoll = -1;
  // What each descriptor is watched for, so that a watch that changes nothing costs no call;
  // by descriptor number, which the system keeps small.
  std::vector<std::uint32_t> watched;  // 0: not in the set
  std::vector<epoll_event> events;
  bool precise = true;  // whether epoll_pwait2, with its timeout in nanoseconds, is there
};

namespace {

// Marks a descriptor as in the set even when it is watched for nothing: the system still
// reports its end or failure.
constexpr std::uint32_t kInSet = 1U << 31U;

// Ready sockets taken from one wait; more wait for the next.
constexpr int kEventsPerWait = 256;

}  // namespace

SocketSet::SocketSet() : system_(std::make_unique<System>()) {
  system_->epoll = epoll_create1(EPOLL_CLOEXEC);
  system_->events.resize(kEventsPerWait);
}

SocketSet::~SocketSet() {
  if (system_->epoll >= 0) (void)close(system_->epoll);  // ignored: the set is gone either way
}

bool SocketSet::valid() const { return system_->epoll >= 0; }

bool SocketSet::watch(SOCKET s, unsigned long long key, bool read, bool write) {
  const auto n = static_cast<std::size_t>(fd(s));
  if (n >= system_->watched.size()) system_->watched.resize(n + 1, 0);
  const std::uint32_t wanted = kInSet | (read ? EPOLLIN : 0U) | (write ? EPOLLOUT : 0U);
  const std::uint32_t was = system_->watched[n];
  if (was == wanted) return true;
  epoll_event event{};
  event.events = wanted & ~kInSet;
  event.data.u64 = key;
  if (epoll_ctl(system_->epoll, was == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd(s), &event) != 0) {
    return false;
  }
  system_->watched[n] = wanted;
  return true;
}

void SocketSet::forget(SOCKET s) {
  const auto n = static_cast<std::size_t>(fd(s));
  if (n >= system_->watched.size() || system_->watched[n] == 0) return;
  system_->watched[n] = 0;
  // Ignored: the close that follows takes the socket out of the set all the same.
  (void)epoll_ctl(system_->epoll, EPOLL_CTL_DEL, fd(s), nullptr);
}

int SocketSet::wait(long long timeout_us, std::vector<SocketEvent>& ready) {
  ready.clear();
  int count = -1;
  if (system_->precise) {
    const timespec limit{static_cast<time_t>(timeout_us / 1000000),
                         static_cast<long>(timeout_us % 1000000) * 1000L};
    count = epoll_pwait2(system_->epoll, system_->events.data(), kEventsPerWait,
                         timeout_us < 0 ? nullptr : &limit, &inside_wait);
    if (count < 0 && errno == ENOSYS) system_->precise = false;  // a kernel before 5.11
  }
  if (!system_->precise) {
    // Whole milliseconds, rounded up, so that nothing is served before it falls due.
    const long long ms = timeout_us < 0 ? -1 : (timeout_us + 999) / 1000;
    count = epoll_pwait(system_->epoll, system_->events.data(), kEventsPerWait,
                        ms > 1000000 ? 1000000 : static_cast<int>(ms), &inside_wait);
  }
  if (count < 0) return errno == EINTR ? 0 : -1;
  ready.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const epoll_event& e = system_->events[static_cast<std::size_t>(i)];
    SocketEvent event;
    event.key = e.data.u64;
    // A failure shows as readable too, so that its read tells what it was.
    event.readable = (e.events & (EPOLLIN | EPOLLERR)) != 0;
    event.writable = (e.events & EPOLLOUT) != 0;
    event.hung_up = (e.events & EPOLLHUP) != 0;
    ready.push_back(event);
  }
  return count;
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

bool stop_requested() {
  if (stop_signal != 0) return true;
  // A wait that finds sockets ready returns without letting a pending signal through, and a
  // busy run may never wait otherwise: a signal held back is a stop all the same.
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;  // the next wait that sleeps lets it through
  if (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
      sigismember(&pending, SIGHUP) == 1) {
    stop_signal = 1;
  }
  return stop_signal != 0;
}

void catch_view_requests() {
  struct sigaction action {};
  action.sa_handler = note_view;
  sigemptyset(&action.sa_mask);
  // Ignored: sigaction fails only for a bad signal number, and this is a good one.
  (void)sigaction(SIGUSR1, &action, nullptr);
  sigset_t view;
  sigemptyset(&view);
  sigaddset(&view, SIGUSR1);
  // Let through by the waits alone, as the stops are; ignored: with it left open, a view
  // can at worst wait for the next wake-up.
  (void)sigprocmask(SIG_BLOCK, &view, nullptr);
  sigdelset(&inside_wait, SIGUSR1);
}

bool view_requested() {
  if (view_signal != 0) {
    view_signal = 0;
    return true;
  }
  // One held back by waits that never sleep is taken here, so that it is answered once.
  sigset_t view;
  sigemptyset(&view);
  sigaddset(&view, SIGUSR1);
  const timespec now{0, 0};
  return sigtimedwait(&view, nullptr, &now) == SIGUSR1;
}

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
