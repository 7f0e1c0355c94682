// Talking to a server on 127.0.0.1:1433 as a client would, and standing in for one.
#ifndef LOOPBACK_CLIENT_H
#define LOOPBACK_CLIENT_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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
// Sends copies of byte for as long as the connection takes them without blocking, up to
// limit; how many it took.
size_t send_until_full(int fd, char byte, size_t limit);
// Closes fd with a reset instead of an orderly close.
void reset_connection(int fd);
// A TCP socket bound to port 1433 at address (in host byte order), or -1 if the bind fails.
// SO_REUSEADDR, as the server has it: only a live listener, not a connection of an earlier
// run lingering on the port, keeps it off.
int bind_port_1433(std::uint32_t address);
// Waits up to limit until no listener holds port 1433; false if one still does.
bool await_free_port(milliseconds limit);

// A server run that starts only once port 1433 is free. A listener can outlive its process for
// a moment (LeakSanitizer's helper at exit, wineserver for the Windows build), and would take
// the new run's first connection and drop it.
class ServerProcess : public ChildProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& command,
                         const std::vector<std::string>& extra_env = {})
      : ChildProcess(once_port_is_free(command), extra_env) {}

 private:
  static const std::vector<std::string>& once_port_is_free(const std::vector<std::string>& command);
};

#endif
