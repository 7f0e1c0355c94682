// The project's own waits with a time limit, over POSIX's ppoll, and the stop that ends them.
// Apart from the Windows names, so that a program that never waits does not link them.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <initializer_list>

#include "sockets.h"

namespace {

volatile std::sig_atomic_t stop_signal = 0;

// The signals that request a stop, once caught: only a wait lets them through, so that none
// can come between the look at stop_signal and the wait that would then sleep through it.
sigset_t stop_signals;

extern "C" void note_stop(int /*signal*/) { stop_signal = 1; }

// Microseconds on a clock that no change of the date moves; 0 if it cannot be read, which
// then makes every wait a single ppoll of its full length.
long long now_us() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Waits up to microseconds until fd (none when below 0) has one of events (or an error or
// its end), or a stop is requested: 1 once ready, 0 when the time ran out, -1 if the wait
// failed or a stop came (errno EINTR). ppoll has no limit on the descriptor's number; a
// signal that requests no stop only shortens a wait, which goes on.
int wait_for(int fd, short events, long long microseconds) {
  const long long deadline = now_us() + microseconds;
  for (;;) {
    sigset_t outside;
    // Ignored: sigprocmask fails only for a bad "how", and SIG_BLOCK is a good one.
    (void)sigprocmask(SIG_BLOCK, &stop_signals, &outside);
    if (stop_signal != 0) {
      (void)sigprocmask(SIG_SETMASK, &outside, nullptr);  // ignored, as above
      errno = EINTR;
      return -1;
    }
    sigset_t inside = outside;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
      // Ignored: both calls fail only for a bad signal number, and these are good ones.
      if (sigismember(&stop_signals, number) == 1) (void)sigdelset(&inside, number);
    }
    const long long left = deadline - now_us();
    timespec limit{};
    if (left > 0) {
      limit.tv_sec = static_cast<time_t>(left / 1000000);
      limit.tv_nsec = static_cast<long>(left % 1000000 * 1000);
    }
    pollfd wanted{fd, events, 0};
    const int ready = ppoll(fd >= 0 ? &wanted : nullptr, fd >= 0 ? 1 : 0, &limit, &inside);
    const int code = errno;
    (void)sigprocmask(SIG_SETMASK, &outside, nullptr);  // ignored, as above
    errno = code;
    if (ready >= 0 || errno != EINTR) {
      return ready;
    }
  }
}

// The end of a connect started without blocking: 0 once connected, or -1 with errno set.
int finish_connect(int fd, int milliseconds) {
  const int ready = wait_for(fd, POLLOUT, milliseconds * 1000LL);
  if (ready < 0) {
    return -1;
  }
  if (ready == 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    return -1;
  }
  errno = error;
  return error == 0 ? 0 : -1;
}

}  // namespace

bool wait_readable(SOCKET s, int milliseconds) {
  return wait_for(static_cast<int>(s), POLLIN, milliseconds * 1000LL) > 0;
}

// Without blocking, connect returns at once and ppoll waits for the outcome, which SO_ERROR
// then gives.
int connect_within(SOCKET s, const sockaddr* name, int namelen, int milliseconds) {
  const int fd = static_cast<int>(s);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return SOCKET_ERROR;
  }
  int result = ::connect(fd, name, static_cast<socklen_t>(namelen));
  if (result != 0 && errno == EINPROGRESS) {
    result = finish_connect(fd, milliseconds);
  }
  const int code = errno;
  if (fcntl(fd, F_SETFL, flags) != 0) {
    return SOCKET_ERROR;  // a socket left non-blocking would break every later call
  }
  errno = code;
  return result == 0 ? 0 : SOCKET_ERROR;
}

bool pause_for(long long microseconds) {
  // Ignored: with no descriptor, ppoll fails only by a stop, which the answer gives.
  (void)wait_for(-1, 0, microseconds);
  return stop_signal == 0;
}

// Without SA_RESTART, so that a write that blocks (an output nobody drains) gives way to the
// stop too. A signal ignored at the start stays ignored, as a shell asked for it (a
// background job's SIGINT).
void catch_interrupts() {
  (void)sigemptyset(&stop_signals);  // ignored: fails only for a null set
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    // Ignored: sigaction fails only for a bad signal number, and these are good ones.
    (void)sigaction(number, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = note_stop;
    (void)sigemptyset(&action.sa_mask);         // ignored, as above
    (void)sigaction(number, &action, nullptr);  // ignored, as above
    (void)sigaddset(&stop_signals, number);     // ignored, as above
  }
}

bool interrupted() { return stop_signal != 0; }
