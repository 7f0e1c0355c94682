// The events a page receives over Server-Sent Events, as their whole text: a frame, with
// each slot's text and kind, and the stream's state, with joint_client's words for an end.
#ifndef VIEW_PAGE_EVENTS_H
#define VIEW_PAGE_EVENTS_H

#include <string>

namespace view {

// Frame number (1 the first) of connection (1 the first) of the run; frame is kFrameSize
// bytes. Each slot goes as its text, marked 'n' for a number (NaN and infinities
// included), 'c' for one cut before its point, whose size is lost, and 'b' for a slot that
// breaks the wire rules, whose text is then its 8 bytes escaped.
std::string frame_event(long connection, long number, const char* frame);

// What the page says of the stream.
struct StreamState {
  enum class Phase { kConnecting, kReading, kEnded };
  Phase phase = Phase::kConnecting;
  std::string source;    // "HOST:PORT"
  std::string pacing;    // how frames are asked for: "60 frames a second asked for", ...
  long connection = 0;   // the connection read or last read, 1 the first
  std::string words;     // with kEnded: why, in joint_client's words
  int reconnect_ms = 0;  // with kEnded: when the next try comes, 0 for none
};
std::string state_event(const StreamState& state);

// text as a JSON string, quotes included; bytes outside printable ASCII as \u escapes.
std::string json_string(const std::string& text);

}  // namespace view

#endif
