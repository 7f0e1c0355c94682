// Talking to a server on 127.0.0.1:1433 as a client would, and standing in for one.
#ifndef LOOPBACK_CLIENT_H
#define LOOPBACK_CLIENT_H

#include <chrono>
#include <cstdint>
#include <string>

#include "child_process.h"

// A connection to 127.0.0.1:1433, made as soon as the server listens; -1 if it never did
// within limit or ended first. A receive_buffer above 0 sets the client's SO_RCVBUF.
int connect_to_server(ChildProcess& server, milliseconds limit, int receive_buffer = 0);
// A plain IPv4 connection to 127.0.0.1:1433, or -1; queued connections succeed too.
int connect_once(int receive_buffer = 0);
// Up to count bytes from fd: fewer when the connection ends or limit passes first.
std::string read_bytes(int fd, size_t count, milliseconds limit);
// How many bytes arrive on fd within window, counted until it passes or the connection ends.
size_t bytes_within(int fd, milliseconds window);
// Sends all of bytes; false if the connection ends first.
bool send_bytes(int fd, const std::string& bytes);
// Closes fd with a reset instead of an orderly close.
void reset_connection(int fd);
// A TCP socket bound to port 1433 at address (in host byte order), or -1 if the bind fails.
// SO_REUSEADDR, as the server has it: only a live listener, not a connection of an earlier
// run lingering on the port, keeps it off.
int bind_port_1433(std::uint32_t address);

#endif
