// Port 1433 on this machine, as the tests see it: who holds it, and connecting to it.
#ifndef TEST_SUPPORT_PORT_1433_H
#define TEST_SUPPORT_PORT_1433_H

#include <chrono>
#include <cstdint>

#include "child_process.h"
#include "socket.h"

// A TCP socket bound to port 1433 at address (in host byte order), invalid if the bind fails.
// SO_REUSEADDR, as the server has it: only a live listener, not a connection of an earlier
// run lingering on the port, keeps it off.
Socket bind_port_1433(std::uint32_t address);
// Waits up to limit until no listener holds port 1433; false if one still does.
bool await_free_port(std::chrono::milliseconds limit);
// Waits up to limit until server listens on port 1433, asking the system rather than the
// server: a connection of the test's own would be the one client it serves.
bool await_listener(ChildProcess& server, std::chrono::milliseconds limit);
// A plain IPv4 connection to 127.0.0.1:port, or an invalid socket; queued connections
// succeed too. A receive_buffer above 0 sets the client's SO_RCVBUF. The connect and every
// blocking send on it end within kReadLimit.
Socket connect_once(int receive_buffer = 0, int port = 1433);
// A connection to 127.0.0.1:1433, made as soon as server listens; invalid if it never did
// within limit or ended first.
Socket connect_to_server(ChildProcess& server, std::chrono::milliseconds limit,
                         int receive_buffer = 0);

#endif
