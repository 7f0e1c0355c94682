#include "page_events.h"

#include <cstdio>

#include "joint_frame.h"

namespace view {

namespace {

// One event of the stream, as EventSource reads it: its type, then its data on one line.
std::string event(const char* type, const std::string& data) {
  return std::string("event: ") + type + "\ndata: " + data + "\n\n";
}

const char* phase_name(StreamState::Phase phase) {
  switch (phase) {
    case StreamState::Phase::kConnecting:
      return "connecting";
    case StreamState::Phase::kReading:
      return "reading";
    case StreamState::Phase::kEnded:
      break;
  }
  return "ended";
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7e) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string frame_event(long connection, long number, const char* frame) {
  std::string texts;
  std::string kinds;
  for (std::size_t slot = 0; slot < stream::kSlotCount; ++slot) {
    const char* bytes = frame + slot * stream::kSlotSize;
    if (stream::check_slot(bytes).bad_byte >= 0) {
      kinds += 'b';
      texts += json_string(stream::escaped_slot(bytes));
    } else {
      kinds += stream::cut_before_point(bytes) ? 'c' : 'n';
      texts += json_string(stream::slot_text(bytes));
    }
    if (slot + 1 < stream::kSlotCount) texts += ',';
  }
  return event("frame", R"({"connection":)" + std::to_string(connection) + R"(,"frame":)" +
                            std::to_string(number) + R"(,"kinds":")" + kinds + R"(","texts":[)" +
                            texts + "]}");
}

std::string state_event(const StreamState& state) {
  return event("state", std::string(R"({"phase":")") + phase_name(state.phase) + R"(","source":)" +
                            json_string(state.source) + R"(,"pacing":)" +
                            json_string(state.pacing) + R"(,"connection":)" +
                            std::to_string(state.connection) + R"(,"words":)" +
                            json_string(state.words) + R"(,"reconnect_ms":)" +
                            std::to_string(state.reconnect_ms) + "}");
}

}  // namespace view
