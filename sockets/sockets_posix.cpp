// Windows Sockets behaviour over POSIX sockets, for the calls the server and the client make.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "sockets.h"

namespace {

// POSIX calls take the descriptor as an int; a SOCKET only ever holds one. With an int and
// void pointers, the calls below reach the POSIX functions, not the stand-ins of this file.
int fd(SOCKET s) { return static_cast<int>(s); }

// The connection a send found gone. Windows Sockets fails every later recv on such a
// connection at once; POSIX would first hand out the requests still queued, each then served
// with sends that fail. One is enough: a program on this layer has one connection at a time.
SOCKET gone = INVALID_SOCKET;

// INVALID_SOCKET marks no connection, and must not read as a gone one: a failed accept
// leaves it in the endpoint, whose reads then fail as reads of no socket.
bool found_gone(SOCKET s) { return s != INVALID_SOCKET && s == gone; }

}  // namespace

// POSIX sockets need no start-up, but two POSIX ways that Windows lacks are put right here,
// before the first socket. A closed standard stream would give its number to a socket, and
// output meant for it would then be written into the connection; the number is taken by
// /dev/null, opened for reading only, so that a write still fails as it did on the closed
// stream and a program that checks its output still sees it lost. And a write to an output
// whose reader has gone would end the process by SIGPIPE, where on Windows it only fails.
int WSAStartup(WORD version, WSADATA* data) {
  for (int stream = 0; stream <= 2; ++stream) {
    if (fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
      // The lower streams are open, so the new descriptor is this one. Ignored on failure:
      // with no /dev/null, the stream stays closed as it came.
      (void)open("/dev/null", O_RDONLY);
    }
  }
  // Ignored: signal() fails only for a signal that does not exist.
  (void)signal(SIGPIPE, SIG_IGN);
  data->wVersion = version;
  data->wHighVersion = version;
  return 0;
}

// The code of the last failed call is the platform's own error number.
int WSAGetLastError() { return errno; }

// The number may come back for another connection, which has a peer of its own.
int closesocket(SOCKET s) {
  if (found_gone(s)) {
    gone = INVALID_SOCKET;
  }
  return close(fd(s));
}

// Windows binds a port again while an earlier connection on it lingers in TIME_WAIT;
// POSIX does so only with SO_REUSEADDR, which still refuses a port a live listener holds.
int bind(SOCKET s, const sockaddr* name, int namelen) {
  const int on = 1;
  // Ignored: without the option, a lingering connection shows up as the bind failure.
  (void)::setsockopt(fd(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return ::bind(fd(s), name, static_cast<socklen_t>(namelen));
}

int listen(SOCKET s, int backlog) { return ::listen(fd(s), backlog); }

// Blocks until a client connects; a signal does not count as a failure.
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
  socklen_t size = addrlen != nullptr ? static_cast<socklen_t>(*addrlen) : 0;
  int client = -1;
  do {
    client = ::accept(fd(s), addr, addrlen != nullptr ? &size : nullptr);
  } while (client < 0 && errno == EINTR);
  if (addrlen != nullptr) {
    *addrlen = static_cast<int>(size);
  }
  return client < 0 ? INVALID_SOCKET : static_cast<SOCKET>(client);
}

// A blocking Windows send takes every byte or fails, and a connection the peer has left
// only makes it fail; POSIX needs a loop for short writes and MSG_NOSIGNAL against SIGPIPE.
int send(SOCKET s, const char* buf, int len, int flags) {
  int sent = 0;
  while (sent < len) {
    const ssize_t n = ::send(fd(s), static_cast<const void*>(buf + sent),
                             static_cast<size_t>(len - sent), flags | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EPIPE || errno == ECONNRESET) {
        gone = s;
      }
      return SOCKET_ERROR;
    }
    sent += static_cast<int>(n);
  }
  return sent;
}

// One datagram, whole or not at all; a signal does not count as a failure.
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
  for (;;) {
    const ssize_t n = ::sendto(fd(s), static_cast<const void*>(buf), static_cast<size_t>(len),
                               flags | MSG_NOSIGNAL, to, static_cast<socklen_t>(tolen));
    if (n >= 0 || errno != EINTR) return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
  }
}

// Blocks until there is a byte or the connection ends; a signal does not count as either.
// On a connection a send found gone it fails at once, with the reset code.
int recv(SOCKET s, char* buf, int len, int flags) {
  if (found_gone(s)) {
    errno = ECONNRESET;
    return SOCKET_ERROR;
  }
  ssize_t n = -1;
  do {
    n = ::recv(fd(s), static_cast<void*>(buf), static_cast<size_t>(len), flags);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    // An orderly close is no failure, so no code of its own: not what an earlier call left.
    errno = 0;
  }
  return static_cast<int>(n);
}

// Probes after 20 s of silence, every 5 s, the sixth unanswered ending the connection; and
// data left unacknowledged for 50 s ends it too, which probes would not (they wait while
// data is in flight) and retransmission alone leaves for some 15 minutes. A live peer's
// system answers every probe, so an idle client is never dropped.
int keep_alive(SOCKET s) {
  const int on = 1;
  const int idle_s = 20;
  const int interval_s = 5;
  const int probes = 6;
  const unsigned int unacknowledged_ms = 50000;
  const bool set =
      ::setsockopt(fd(s), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
      ::setsockopt(fd(s), IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) == 0 &&
      ::setsockopt(fd(s), IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) == 0 &&
      ::setsockopt(fd(s), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
      ::setsockopt(fd(s), IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged_ms,
                   sizeof unacknowledged_ms) == 0;
  return set ? 0 : SOCKET_ERROR;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  return ::connect(fd(s), name, static_cast<socklen_t>(namelen));
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  return ::setsockopt(fd(s), level, optname, static_cast<const void*>(optval),
                      static_cast<socklen_t>(optlen));
}
