// joint_client's words for each way a stream ends or never starts.
#include "end_words.h"

#include <cstdio>

#include "arguments.h"
#include "frame_layout.h"
#include "sockets.h"

namespace client {

namespace {

// Why a server that took a connection would end it before its first byte.
const char kTakenAndDropped[] = "the server may be serving another client, or restarting";

}  // namespace

std::string seconds(int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", milliseconds / 1000.0);
  return text;
}

std::string source_address(const std::string& host, int port) {
  return cli::escaped(host) + ":" + std::to_string(port);
}

std::string connect_failure_words(int code, const std::string& address, int tried_ms) {
  const std::string tried = tried_ms > 0 ? " after " + seconds(tried_ms) + " s of trying" : "";
  const std::string call = tried + " (connect() error " + std::to_string(code) + ")";
  if (code == WSAECONNRESET) {
    return "the connection to " + address + " was reset while connecting" + call + ": " +
           kTakenAndDropped;
  }
  if (code == WSAECONNREFUSED) return "no server at " + address + call;
  if (code == WSAETIMEDOUT) return "no answer from " + address + " within the timeout" + call;
  return "cannot connect to " + address + call;
}

std::string no_address_words(const std::string& host) {
  return "no IPv4 address for " + cli::quoted(host);
}

std::string frame_cut_place(const FrameCut& cut) {
  return "frame " + std::to_string(cut.number) + " after " + std::to_string(cut.got) + " of " +
         std::to_string(stream::kFrameSize) + " bytes";
}

std::string frame_cut_words(const FrameCut& cut) {
  const std::string where = frame_cut_place(cut);
  // Only a client that got nothing at all may be queued behind another one.
  const bool at_start = cut.number == 1 && cut.got == 0;
  if (cut.silent) {
    return "no data for " + seconds(cut.timeout_ms) + " s in " + where +
           (at_start ? " (a server serves one client at a time)" : "");
  }
  if (at_start) {
    return std::string("the connection ended before its first byte: ") + kTakenAndDropped;
  }
  if (cut.failure != 0) {
    // A reset tells a server that dropped the connection from one that ended it.
    return std::string(cut.failure == WSAECONNRESET ? "the connection was reset in "
                                                    : "the connection failed in ") +
           where + " (recv() error " + std::to_string(cut.failure) + ")";
  }
  return "the connection ended in " + where;
}

}  // namespace client
