// The project's own calls for a program that serves many connections from one thread:
// sockets that never block, one set of them waited on together, addresses, a reset, a clock
// and a stop request. Their implementations differ between POSIX and Windows; their callers do not.
#ifndef SOCKETS_EVENTS_H
#define SOCKETS_EVENTS_H

#include <cstddef>
#include <memory>
#include <vector>

#include "sockets.h"

// What the calls below return when the socket has nothing to give or take just now.
constexpr int kWouldBlock = -2;

// Makes s return at once from every call instead of waiting; false if it could not.
bool make_non_blocking(SOCKET s);

// Disables Nagle's algorithm on s, so that a frame leaves as soon as it is written; false if
// the option could not be set.
bool send_without_delay(SOCKET s);

// Takes up to len bytes for sending on a non-blocking s: the count taken, kWouldBlock when
// none fit now, or SOCKET_ERROR when the connection is gone. Never raises SIGPIPE.
int send_some(SOCKET s, const char* buf, int len);

// Reads up to len bytes from a non-blocking s: the count read, 0 once the peer has ended its
// side, kWouldBlock when nothing is there, or SOCKET_ERROR when the connection failed.
int receive_some(SOCKET s, char* buf, int len);

// The next waiting connection on a non-blocking listener, or INVALID_SOCKET: none_waiting
// tells the usual case from a failure, whose code WSAGetLastError gives.
SOCKET accept_waiting(SOCKET listener, bool& none_waiting);

// The address s is bound to, or its peer's; false if the system could not say.
bool local_address(SOCKET s, sockaddr_in& address);
bool peer_address(SOCKET s, sockaddr_in& address);

// Closes s so that its peer sees a reset, not an orderly end, and what was queued is dropped.
void close_with_reset(SOCKET s);

// Ends the sending side of s after what is queued, so that the peer reads an orderly end
// while s can still read; false if it could not.
bool end_sending(SOCKET s);

// How many of the bytes sent on s its peer has yet to acknowledge, those not yet sent
// included: what a reset would throw away. -1 where the system cannot tell, as Windows
// Sockets 1.1 cannot.
long unacknowledged_bytes(SOCKET s);

// Bounds what the system holds for sending on s to about bytes, so that a peer that stops
// reading cannot pin more; false if the option could not be set.
bool bound_send_buffer(SOCKET s, int bytes);

// What a wait found of one socket: the key it is watched under, and what it is ready for.
// Each is a hint to look, never a promise: a read or send may still find nothing to do.
struct SocketEvent {
  unsigned long long key = 0;
  bool readable = false;  // bytes, the peer's end, a connection to accept, or a failure
  bool writable = false;  // room to send, after a send found none
  bool hung_up = false;   // the connection is gone both ways, and no read will say more
};

// The sockets of a program that serves many connections from one thread, waited on together:
// a wait costs in proportion to the sockets that have something to say, not to those watched,
// so that idle clients and clients that stopped reading cost nothing. A socket is watched
// until it is forgotten, which must come before it is closed.
class SocketSet {
 public:
  SocketSet();
  ~SocketSet();
  SocketSet(const SocketSet&) = delete;
  SocketSet& operator=(const SocketSet&) = delete;

  // Whether the system gave what the set needs; if not, WSAGetLastError says why.
  [[nodiscard]] bool valid() const;
  // Watches s under key, for reading (and accepting) when read, and for room to send when
  // write; the same call again changes what is watched. False if the system refused.
  bool watch(SOCKET s, unsigned long long key, bool read, bool write);
  // Stops watching s, before it is closed.
  void forget(SOCKET s);
  // Waits up to timeout_us microseconds (below 0: without a limit) until a watched socket has
  // something to say or a stop is requested; what it found replaces ready. 0 or more on
  // success, -1 if the wait failed.
  int wait(long long timeout_us, std::vector<SocketEvent>& ready);

 private:
  struct System;
  std::unique_ptr<System> system_;
};

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl+C, Ctrl+Break and the console's close on Windows) into a
// stop request that the waits above notice at once, and makes a write to a closed pipe fail instead
// of ending the process.
void catch_stop_requests();

// Whether a stop has been requested since catch_stop_requests, even while the waits find
// sockets ready without a pause.
bool stop_requested();

// Turns SIGUSR1 into a request for a view of the run, which the waits above notice at once,
// where the system has the signal (Linux); after catch_stop_requests. Windows has none.
void catch_view_requests();

// Whether a view has been requested since the last call: each request is answered once.
bool view_requested();

// Lets the process hold count sockets at once where the system limits the number of open
// files per process; false if it cannot.
bool allow_sockets(int count);

#endif
