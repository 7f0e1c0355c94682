// The calls of a program that serves many connections at once, over Windows Sockets 1.1 and
// a window's messages.
#include <map>
#include <vector>

#include "events.h"

namespace {

volatile LONG stop_signal = 0;

// How long a wait may last before it looks for a stop request again, should the console's
// thread fail to wake it.
constexpr int kStopLookMs = 50;

// The window that the sockets' news comes to, the message that wakes its wait for a stop,
// and the one that brings a socket's news. News is only ever a hint to look: news still
// queued for a socket closed since, whose handle the system gave to a new one, costs a read
// or a send that finds nothing; and the news of a socket just accepted, which comes as the
// listener was asked for until the socket is watched, is not lost.
volatile HWND news_window = nullptr;
constexpr UINT kWakeMessage = WM_APP;
constexpr UINT kNewsMessage = WM_APP + 1;

// The console's Ctrl+C, Ctrl+Break and close come on a thread of their own: it notes the
// request and wakes the wait, which ends the run at once.
BOOL WINAPI note_stop(DWORD /*event*/) {
  InterlockedExchange(&stop_signal, 1);
  const HWND window = news_window;
  // Ignored: the wait looks for the note at least every kStopLookMs all the same.
  if (window != nullptr) (void)PostMessageA(window, kWakeMessage, 0, 0);
  return TRUE;
}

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

bool bound_send_buffer(SOCKET s, int bytes) {
  return setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                    sizeof bytes) == 0;
}

// WSAAsyncSelect, Windows Sockets 1.1's own way to hear from many sockets: the system posts
// a message to a window for each socket that has something new to say, and a wait takes the
// messages queued. A socket says nothing until a read has taken what came or a send has found
// no room, so a client that is idle or has stopped reading posts nothing.
struct SocketSet::System {
  HWND window = nullptr;
  DWORD error = 0;  // why there is no window, where there is none
  std::map<SOCKET, unsigned long long> keys;
  // The listening sockets among them, looked at after every quiet wait: Wine has been seen to
  // post no news of a connection that came just after an accept.
  std::map<SOCKET, unsigned long long> listeners;
};

namespace {

// Everything a socket can tell: once asked, the system tells each when it comes, whatever
// the caller now waits for, and news that no one waits for costs one look.
constexpr long kAllNews = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;

const char kWindowClass[] = "joint_socket_news";

// How long the window is tried for before the set gives up, and the pause between tries.
constexpr long long kWindowTriesUs = 10000000;
constexpr DWORD kWindowPauseMs = 10;

// The message-only window that the news comes to, never shown: null if the system would not
// make one, with the code that says why in error.
HWND make_news_window(HINSTANCE instance, DWORD& error) {
  const long long start = monotonic_microseconds();
  for (;;) {
    SetLastError(0);
    const HWND window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        instance, nullptr);
    if (window != nullptr) return window;
    error = GetLastError();
    if (monotonic_microseconds() - start >= kWindowTriesUs) break;
    // The first window of a desktop starts the process that makes the desktop (under Wine,
    // explorer.exe), and it makes the desktop's window before the parent of message-only
    // windows: a thread that first asks for the desktop in between is told of the one and not
    // the other, and Wine never asks again for it, so every window it makes fails, without a
    // code.
    // Setting the thread's desktop to the one it has makes it look afresh; elsewhere it
    // changes nothing. Ignored: should it fail, the next try fails as this one did.
    (void)SetThreadDesktop(GetThreadDesktop(GetCurrentThreadId()));
    Sleep(kWindowPauseMs);
  }
  // Where the system gave no code, the tries' end is the reason.
  if (error == 0) error = ERROR_TIMEOUT;
  return nullptr;
}

}  // namespace

SocketSet::SocketSet() : system_(std::make_unique<System>()) {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = kWindowClass;
  // Ignored: a class left from an earlier set serves as well, and a missing one fails below.
  (void)RegisterClassA(&window_class);
  system_->window = make_news_window(window_class.hInstance, system_->error);
  news_window = system_->window;
}

SocketSet::~SocketSet() {
  news_window = nullptr;
  // Ignored: the window goes with the process all the same.
  if (system_->window != nullptr) (void)DestroyWindow(system_->window);
}

bool SocketSet::valid() const {
  if (system_->window != nullptr) return true;
  // Given again here: calls since the set was made (the start of Windows Sockets among them)
  // may have replaced it.
  WSASetLastError(static_cast<int>(system_->error));
  return false;
}

bool SocketSet::watch(SOCKET s, unsigned long long key, bool /*read*/, bool /*write*/) {
  const auto found = system_->keys.find(s);
  if (found != system_->keys.end()) {
    found->second = key;
    return true;
  }
  // Asked once, for everything: news that came before is posted at once.
  if (WSAAsyncSelect(s, system_->window, kNewsMessage, kAllNews) != 0) return false;
  system_->keys[s] = key;
  BOOL listening = FALSE;
  int size = sizeof listening;
  // A socket whose kind cannot be told is taken as a connection, the common case.
  if (getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &size) == 0 &&
      listening != FALSE) {
    system_->listeners[s] = key;
  }
  return true;
}

void SocketSet::forget(SOCKET s) {
  system_->listeners.erase(s);
  if (system_->keys.erase(s) == 0) return;
  // Ignored: the close that follows ends the news all the same.
  (void)WSAAsyncSelect(s, system_->window, 0, 0);
}

int SocketSet::wait(long long timeout_us, std::vector<SocketEvent>& ready) {
  ready.clear();
  // In whole milliseconds, rounded up, as Windows waits no shorter anyway.
  const long long wanted_ms = (timeout_us + 999) / 1000;
  const DWORD wait_ms = timeout_us < 0 || wanted_ms > kStopLookMs ? static_cast<DWORD>(kStopLookMs)
                                                                  : static_cast<DWORD>(wanted_ms);
  MSG message{};
  if (PeekMessageA(&message, system_->window, 0, 0, PM_NOREMOVE) == 0) {
    const DWORD woken = MsgWaitForMultipleObjects(0, nullptr, FALSE, wait_ms, QS_POSTMESSAGE);
    if (woken == WAIT_FAILED) return -1;
    if (woken == WAIT_TIMEOUT) {
      // A quiet wait: a look at each listener costs one accept, and a lost news no more than
      // this wait.
      for (const auto& listener : system_->listeners) {
        SocketEvent event;
        event.key = listener.second;
        event.readable = true;
        ready.push_back(event);
      }
    }
  }
  while (PeekMessageA(&message, system_->window, 0, 0, PM_REMOVE) != 0) {
    if (message.message != kNewsMessage) continue;  // the wake for a stop, or the system's
    const auto found = system_->keys.find(static_cast<SOCKET>(message.wParam));
    if (found == system_->keys.end()) continue;  // of a socket forgotten since

    const long news = WSAGETSELECTEVENT(message.lParam);
    SocketEvent event;
    event.key = found->second;
    event.readable = (news & (FD_READ | FD_ACCEPT | FD_CLOSE)) != 0;
    event.writable = (news & FD_WRITE) != 0;
    ready.push_back(event);
  }
  return static_cast<int>(ready.size());
}

void catch_stop_requests() {
  // Ignored: without the handler, Ctrl+C ends the run at once, only without its summary.
  (void)SetConsoleCtrlHandler(note_stop, TRUE);
}

// Windows has no SIGUSR1: the view comes from the key s alone.
void catch_view_requests() {}

bool view_requested() { return false; }

bool stop_requested() { return InterlockedCompareExchange(&stop_signal, 0, 0) != 0; }

// Windows has no per-process limit on sockets to raise.
bool allow_sockets(int /*count*/) { return true; }
