// The Windows Sockets names that the server's endpoint and the client are written against,
// shared by both. On Windows they are the real ones from WSOCK32.DLL. On POSIX this layer
// stands in for them: its functions take a SOCKET where the POSIX ones of the same name take
// an int, so a call made with a SOCKET reaches the overload here, which gives it the Windows
// behaviour relied on; the same code builds for both systems.
#ifndef SOCKETS_SOCKETS_H
#define SOCKETS_SOCKETS_H

#ifdef _WIN32

#include <winsock.h>

#else

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

using SOCKET = unsigned int;
using WORD = unsigned short;

constexpr SOCKET INVALID_SOCKET = ~0U;
constexpr int SOCKET_ERROR = -1;

// The codes a caller tells apart, as WSAGetLastError gives them here.
constexpr int WSAECONNREFUSED = ECONNREFUSED;
constexpr int WSAECONNRESET = ECONNRESET;
constexpr int WSAETIMEDOUT = ETIMEDOUT;

// The start-up record; POSIX sockets need no start-up, so it only records the version.
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
};

// Packs a major and a minor version number the way the start-up call expects them.
constexpr WORD MAKEWORD(unsigned int low, unsigned int high) {
  return static_cast<WORD>((low & 0xFFU) | ((high & 0xFFU) << 8U));
}

int WSAStartup(WORD version, WSADATA* data);
int WSAGetLastError();
int closesocket(SOCKET s);

// These take a SOCKET where POSIX takes an int, so a call with a SOCKET picks them over the
// POSIX functions of the same name. socket() itself needs no stand-in: its -1 converts to
// INVALID_SOCKET.
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int connect(SOCKET s, const sockaddr* name, int namelen);
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);

#endif

// Turns on keepalive probes for a connection, so that a peer that vanished without a word
// (a cable pulled, a machine switched off) ends the connection rather than holding it for
// good; 0, or SOCKET_ERROR if the system refused. The project's own, as the timers that can
// be set differ: POSIX sets short ones for the socket, WSOCK32 only turns the system's on.
int keep_alive(SOCKET s);

// Waits up to milliseconds (0: only a look) for s to have a byte to read or to end; false
// when the time ran out, the wait failed or a stop was requested. The project's own, as the
// ways to wait differ: a POSIX fd_set has room for descriptors below 1024 only, a Windows one
// is a list of handles.
bool wait_readable(SOCKET s, int milliseconds);

// connect, given up after milliseconds with the platform's timed-out code (WSAETIMEDOUT) as
// the last error, or at once when a stop is requested; s stays blocking. The project's own,
// as a blocking connect waits for as long as the system keeps trying, which is minutes for a
// server that never answers.
int connect_within(SOCKET s, const sockaddr* name, int namelen, int milliseconds);

// Sleeps for microseconds, or until a stop is requested; false if one was.
bool pause_for(long long microseconds);

// Microseconds on a clock that no change of the date moves, from an arbitrary start: the same
// clock in every program of a machine, so that one can time what another did.
long long monotonic_microseconds();

// Turns Ctrl+C (SIGINT), SIGTERM and SIGHUP (a terminal closed), on Windows the console's
// Ctrl+C, Ctrl+Break and close, into a stop request, which ends the three waits above at once,
// so that a program can end its run in order. A signal that was ignored when the program
// started stays ignored.
void catch_interrupts();

// Whether a stop has been requested since catch_interrupts.
bool interrupted();

#endif
