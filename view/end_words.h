// joint_client's words for each way a stream ends or never starts, so that the page and
// joint_view's standard error say what joint_client would say of the same stream.
#ifndef VIEW_END_WORDS_H
#define VIEW_END_WORDS_H

#include <cstddef>
#include <string>

namespace view {

// The source's address as the words name it: the host escaped, a colon, the port.
std::string source_address(const std::string& host, int port);

// A connect that failed with the system's code.
std::string connect_failure_words(int code, const std::string& address);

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

}  // namespace view

#endif
