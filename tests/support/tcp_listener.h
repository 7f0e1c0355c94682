// TCP sockets of a test's own, bound on this machine: the listeners of fake servers, at a port
// the system picks so that runs side by side never meet, and ports at which nothing listens.
#ifndef TEST_SUPPORT_TCP_LISTENER_H
#define TEST_SUPPORT_TCP_LISTENER_H

#include <chrono>
#include <cstdint>

#include "socket.h"

// A TCP socket bound to port at address (in host byte order; port 0: one the system picks),
// invalid if the bind fails. At a fixed port SO_REUSEADDR, as the server has it: only a live
// listener, not a connection of an earlier run lingering on the port, keeps it off. CLOEXEC: a
// program started later must not inherit, and so keep open, a test's socket.
Socket bound_socket(std::uint32_t address, int port);
// A socket listening on 127.0.0.1:port (0: one the system picks), or an invalid one.
Socket listen_on_loopback(int port = 0, int backlog = 1);
// The port s is bound to, or 0 if it is not.
int port_of(const Socket& s);
// Whether a connection waits on listener within limit, to be accepted.
bool connection_waits(const Socket& listener, std::chrono::milliseconds limit);

#endif
