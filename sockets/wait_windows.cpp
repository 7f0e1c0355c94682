// The project's own waits with a time limit, over Windows Sockets' select, and the stop that
// ends them.
#include "sockets.h"

namespace {

volatile LONG stop_signal = 0;

// How long a wait may last before it looks for a stop request again.
constexpr int kStopLookMs = 50;

// The console's Ctrl+C, Ctrl+Break and close come on a thread of their own: it only notes
// the request, and the waits look at the note often enough to end the run at once. The
// system ends the process once the handler returns from a close, so that one waits for the
// run to end in order, as long as the system lets it (some 5 s).
BOOL WINAPI note_stop(DWORD event) {
  InterlockedExchange(&stop_signal, 1);
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

timeval limit_of(int milliseconds) {
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  return limit;
}

// select on s for reading, or for the end of a connect, in pieces short enough to notice a
// stop: what the last select gave (above 0 once ready), or SOCKET_ERROR with WSAEINTR as
// the last error once a stop came.
int select_within(SOCKET s, bool connecting, int milliseconds) {
  for (int left = milliseconds;; left -= kStopLookMs) {
    if (interrupted()) {
      WSASetLastError(WSAEINTR);
      return SOCKET_ERROR;
    }
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval limit = limit_of(left < kStopLookMs ? (left > 0 ? left : 0) : kStopLookMs);
    // The first argument is ignored by Windows Sockets. A failed connect marks the socket in
    // the except set, a made one in the write set.
    const int got = connecting ? select(0, nullptr, &ready, &failed, &limit)
                               : select(0, &ready, nullptr, nullptr, &limit);
    if (got != 0 || left <= kStopLookMs) return got;
  }
}

// The end of a connect started without blocking: 0 once connected, or SOCKET_ERROR with the
// code as the last error; SO_ERROR tells a made connect from a failed one.
int finish_connect(SOCKET s, int milliseconds) {
  const int ready = select_within(s, true, milliseconds);
  if (ready == SOCKET_ERROR) {
    return SOCKET_ERROR;
  }
  if (ready == 0) {
    WSASetLastError(WSAETIMEDOUT);
    return SOCKET_ERROR;
  }
  int error = 0;
  int size = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
    return SOCKET_ERROR;
  }
  WSASetLastError(error);
  return error == 0 ? 0 : SOCKET_ERROR;
}

}  // namespace

// A Windows fd_set is a list of handles, so select takes any socket.
bool wait_readable(SOCKET s, int milliseconds) { return select_within(s, false, milliseconds) > 0; }

// Without blocking, connect returns WSAEWOULDBLOCK at once and select waits for the outcome.
int connect_within(SOCKET s, const sockaddr* name, int namelen, int milliseconds) {
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) {
    return SOCKET_ERROR;
  }
  int result = connect(s, name, namelen);
  if (result != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
    result = finish_connect(s, milliseconds);
  }
  const int code = WSAGetLastError();
  u_long off = 0;
  if (ioctlsocket(s, FIONBIO, &off) != 0) {
    return SOCKET_ERROR;  // a socket left non-blocking would break every later call
  }
  WSASetLastError(code);
  return result == 0 ? 0 : SOCKET_ERROR;
}

// Sleep in pieces, each rounded up to whole milliseconds, as Windows sleeps no shorter.
bool pause_for(long long microseconds) {
  for (long long left = (microseconds + 999) / 1000; left > 0; left -= kStopLookMs) {
    if (interrupted()) return false;
    Sleep(static_cast<DWORD>(left < kStopLookMs ? left : kStopLookMs));
  }
  return !interrupted();
}

void catch_interrupts() {
  // Ignored: without the handler, Ctrl+C ends the run at once, only not in order.
  (void)SetConsoleCtrlHandler(note_stop, TRUE);
}

bool interrupted() { return InterlockedCompareExchange(&stop_signal, 0, 0) != 0; }
