// The calls of a program that serves many connections at once, over Windows Sockets' select.
#include <vector>

#include "events.h"

namespace {

volatile LONG stop_signal = 0;

// The console's Ctrl+C, Ctrl+Break and close come on a thread of their own: it only notes
// the request, and the waits look at the note often enough to end the run at once.
BOOL WINAPI note_stop(DWORD /*event*/) {
  InterlockedExchange(&stop_signal, 1);
  return TRUE;
}

// How long a wait may last before it looks for a stop request again.
constexpr int kStopLookMs = 50;

// A Windows fd_set is a count followed by that many handles, and select reads as many as
// the count says: a list built here holds any number, past the headers' FD_SETSIZE of 64.
class HandleList {
 public:
  explicit HandleList(std::size_t room) : words_(room + 1, 0) {}
  void add(SOCKET s) { words_[++words_[0]] = s; }
  [[nodiscard]] bool empty() const { return words_[0] == 0; }
  fd_set* set() { return empty() ? nullptr : reinterpret_cast<fd_set*>(words_.data()); }
  // Whether select left s in the list: it keeps only the ready ones.
  [[nodiscard]] bool holds(SOCKET s) const {
    for (SOCKET i = 1; i <= words_[0]; ++i) {
      if (words_[i] == s) return true;
    }
    return false;
  }

 private:
  static_assert(sizeof(SOCKET) == sizeof(u_int), "fd_set's count is as wide as a handle");
  std::vector<SOCKET> words_;
};

}  // namespace

bool make_non_blocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

bool send_without_delay(SOCKET s) {
  const BOOL on = TRUE;
  return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) ==
         0;
}

int send_some(SOCKET s, const char* buf, int len) {
  const int n = send(s, buf, len, 0);
  if (n != SOCKET_ERROR) return n;
  return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : SOCKET_ERROR;
}

int receive_some(SOCKET s, char* buf, int len) {
  const int n = recv(s, buf, len, 0);
  if (n != SOCKET_ERROR) return n;
  return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : SOCKET_ERROR;
}

SOCKET accept_waiting(SOCKET listener, bool& none_waiting) {
  const SOCKET client = accept(listener, nullptr, nullptr);
  const int code = client == INVALID_SOCKET ? WSAGetLastError() : 0;
  // A connection that was reset while it waited is gone already: as if none had waited.
  none_waiting = client == INVALID_SOCKET && (code == WSAEWOULDBLOCK || code == WSAECONNRESET);
  return client;
}

bool local_address(SOCKET s, sockaddr_in& address) {
  int size = sizeof address;
  return getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
}

bool peer_address(SOCKET s, sockaddr_in& address) {
  int size = sizeof address;
  return getpeername(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
}

void close_with_reset(SOCKET s) {
  linger abort_on_close{};
  abort_on_close.l_onoff = 1;
  abort_on_close.l_linger = 0;
  // Ignored: without it the close is an orderly one, and the connection ends all the same.
  (void)setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_on_close),
                   sizeof abort_on_close);
  (void)closesocket(s);  // ignored: nothing is left to do with a socket that failed to close
}

// SD_SEND, which winsock.h leaves to winsock2.h.
bool end_sending(SOCKET s) { return shutdown(s, 1) == 0; }

// Windows Sockets 1.1 tells neither what is still queued for sending nor what the peer has
// acknowledged: the caller waits as it does where no system can tell.
long unacknowledged_bytes(SOCKET /*s*/) { return -1; }

int wait_for_sockets(SocketWatch* watches, std::size_t count, long long timeout_us) {
  HandleList reads(count);
  HandleList writes(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (watches[i].want_read) reads.add(watches[i].socket);
    if (watches[i].want_write) writes.add(watches[i].socket);
  }
  // In whole milliseconds, rounded up, as Windows waits no shorter anyway.
  const long long wanted_ms = (timeout_us + 999) / 1000;
  const int wait_ms =
      timeout_us < 0 || wanted_ms > kStopLookMs ? kStopLookMs : static_cast<int>(wanted_ms);
  if (reads.empty() && writes.empty()) {
    // select refuses to wait on nothing.
    Sleep(static_cast<DWORD>(wait_ms));
    return 0;
  }
  timeval limit{};
  limit.tv_sec = wait_ms / 1000;
  limit.tv_usec = (wait_ms % 1000) * 1000;
  // The first argument is ignored by Windows Sockets.
  const int ready = select(0, reads.set(), writes.set(), nullptr, &limit);
  if (ready == SOCKET_ERROR) return -1;
  for (std::size_t i = 0; i < count; ++i) {
    watches[i].readable = watches[i].want_read && reads.holds(watches[i].socket);
    watches[i].writable = watches[i].want_write && writes.holds(watches[i].socket);
  }
  return ready;
}

long long monotonic_microseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  // Ignored: both succeed on every Windows since XP.
  (void)QueryPerformanceFrequency(&frequency);
  (void)QueryPerformanceCounter(&now);
  const long long ticks = now.QuadPart;
  const long long per_second = frequency.QuadPart;
  return ticks / per_second * 1000000 + ticks % per_second * 1000000 / per_second;
}

void catch_stop_requests() {
  // Ignored: without the handler, Ctrl+C ends the run at once, only without its summary.
  (void)SetConsoleCtrlHandler(note_stop, TRUE);
}

bool stop_requested() { return InterlockedCompareExchange(&stop_signal, 0, 0) != 0; }

// Windows has no per-process limit on sockets to raise.
bool allow_sockets(int /*count*/) { return true; }
