// joint_client's words for each way a stream ends or never starts, in a library of their own
// so that joint_view, on its page and standard error, says what joint_client says of the
// same stream.
#ifndef CLIENT_END_WORDS_H
#define CLIENT_END_WORDS_H

#include <cstddef>
#include <string>

namespace client {

// Seconds as the user would write them.
std::string seconds(int milliseconds);

// The source's address as the words name it: the host escaped, a colon, the port.
std::string source_address(const std::string& host, int port);

// A connect that failed with the system's code, the last of tries made for tried_ms (none
// said when 0).
std::string connect_failure_words(int code, const std::string& address, int tried_ms = 0);

// A host name without an IPv4 address.
std::string no_address_words(const std::string& host);

// How a frame failed to come whole: its number (1 the first), the bytes that came, and
// whether the wait for the next ones ran out or the read failed (with the read's code).
struct FrameCut {
  long number = 1;
  std::size_t got = 0;
  bool silent = false;
  int failure = 0;
  int timeout_ms = 0;
};
std::string frame_cut_words(const FrameCut& cut);
// Where the frame was cut: its number and the bytes that came.
std::string frame_cut_place(const FrameCut& cut);

}  // namespace client

#endif
