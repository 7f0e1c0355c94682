// Moving bytes over a connection as a client would: reading with a limit or to the end,
// counting what comes, sending, flooding and resetting.
#ifndef TEST_SUPPORT_CLIENT_IO_H
#define TEST_SUPPORT_CLIENT_IO_H

#include <chrono>
#include <cstddef>
#include <string>

#include "socket.h"

// Up to count bytes from fd: fewer when the connection ends or limit passes first.
std::string read_bytes(int fd, std::size_t count, std::chrono::milliseconds limit);
// How a connection ended, as its client saw it: an orderly end, a reset, another failure of
// the read, or no end yet.
enum class End { kOrderly, kReset, kFailed, kStillOpen };
// The words for an end, for a test's message: "an orderly end", "a reset".
const char* end_name(End end);
// What comes on fd until the connection ends or nothing more comes within quiet, and how it
// ended.
std::string read_to_the_end(int fd, End& end, std::chrono::milliseconds quiet);
// How many bytes arrive on fd within window, counted until it passes or the connection ends.
std::size_t bytes_within(int fd, std::chrono::milliseconds window);
// Sends all of bytes; false if the connection ends first.
bool send_bytes(int fd, const std::string& bytes);
// Sends copies of byte for as long as the connection takes them without blocking, up to
// limit; how many it took.
std::size_t send_until_full(int fd, char byte, std::size_t limit);
// Whether the connection ends (an orderly end or a reset) within limit, with no byte before.
bool ends_within(int fd, std::chrono::milliseconds limit);
// Closes s with a reset instead of an orderly close.
void reset_connection(Socket& s);

#endif
