// joint_client: shows what a joint stream server sends, or checks it against the wire rules.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arguments.h"
#include "end_words.h"
#include "joint_frame.h"
#include "motion.h"
#include "options.h"
#include "osc_sender.h"
#include "recording.h"
#include "sockets.h"

namespace client {

namespace {

// One line on standard error, named for the program, as every message of the client is.
void say(const std::string& message) {
  std::fprintf(stderr, "joint_client: %s\n", message.c_str());
}

// The --record file, settled as the run ends: every end of a run goes through fail() or the
// end of main, so that no way out leaves it half done.
struct Capture {
  stream::RecordingWriter writer;
  std::string path;  // as --record gave it
  long frames = 0;   // written to it so far
};
Capture capture;

// Ends the capture as the run ends with status: kept once it holds a frame and every write
// was done, dropped when none came, so that the file named stays as it was. The status to
// end with: kOutputLost when the capture could not be kept.
int settle_capture(int status) {
  if (!capture.writer.is_open()) return status;
  if (capture.frames == 0) {
    capture.writer.discard();
    return status;
  }
  if (capture.writer.close()) return status;
  say("--record: storing " + cli::quoted(capture.path) + " failed (" + capture.writer.error() +
      "): the recording is dropped");
  return kOutputLost;
}

// Ends the run with one line and status, the capture settled first.
[[noreturn]] void fail(Status status, const std::string& message) {
  say(message);
  std::exit(settle_capture(status));
}

// A stop asked for by Ctrl+C, SIGTERM or SIGHUP, noticed where the run was.
[[noreturn]] void stopped(const std::string& where) { fail(kStopped, "stopped " + where); }

// Writes text to standard output and flushes it, so that a consumer sees each frame as it
// comes and an output that is gone ends the run with its own status, not with success.
// A stop may break off a write that waits for a reader.
void put(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    if (interrupted()) stopped("while writing the output");
    fail(kOutputLost, std::string("cannot write the output: ") + std::strerror(errno));
  }
}

std::string address_of(const Options& options) {
  return source_address(options.host, options.port);
}

// A failed connect, reported by the code it failed with. A reset means a server took the
// connection and dropped it at once, as one that ends drops those queued behind its client.
[[noreturn]] void report_connect_failure(int code, const Options& options) {
  fail(code == WSAECONNRESET ? kEndedAtStart : kNoServer,
       connect_failure_words(code, address_of(options), options.wait_ms));
}

// The whole milliseconds left until deadline, 0 once it has passed; the waits take them.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A connection to the server, tried again until --wait runs out, each try within --timeout
// and within what is left of the wait.
SOCKET connect_to(const Options& options) {
  const hostent* host = gethostbyname(options.host.c_str());
  if (host == nullptr || host->h_addrtype != AF_INET) {
    fail(kNoServer, no_address_words(options.host));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<unsigned short>(options.port));
  std::memcpy(&addr.sin_addr, host->h_addr_list[0], sizeof addr.sin_addr);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.wait_ms);
  for (;;) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) fail(kNoServer, "socket() error " + std::to_string(WSAGetLastError()));
    const int limit = options.wait_ms > 0
                          ? std::clamp(milliseconds_until(deadline), 1, options.timeout_ms)
                          : options.timeout_ms;
    if (connect_within(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, limit) == 0) {
      return s;
    }
    const int code = WSAGetLastError();
    // Ignored: the socket is given up either way.
    (void)closesocket(s);
    if (interrupted()) stopped("while connecting to " + address_of(options));
    const int left = milliseconds_until(deadline);
    if (left == 0) report_connect_failure(code, options);
    if (!pause_for(std::min(left, 100) * 1000LL)) {
      stopped("while connecting to " + address_of(options));
    }
  }
}

// Reads one whole frame; the bytes that came, fewer when the connection ended, failed (with
// failure set to the read's code, else 0) or went silent, or a stop came.
std::size_t read_frame(SOCKET s, char* frame, int timeout_ms, bool& silent, int& failure) {
  std::size_t got = 0;
  silent = false;
  failure = 0;
  while (got < stream::kFrameSize) {
    if (!wait_readable(s, timeout_ms)) {
      silent = !interrupted();
      break;
    }
    const int n = recv(s, frame + got, static_cast<int>(stream::kFrameSize - got), 0);
    if (n == SOCKET_ERROR) failure = WSAGetLastError();
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// How many bytes are waiting on s now and arrive within wait_ms; the count stops where the
// connection ends or at kUnaskedCap bytes, so that a flooding server cannot keep it going.
constexpr std::size_t kUnaskedCap = std::size_t{1} << 20U;
std::size_t bytes_waiting(SOCKET s, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::size_t total = 0;
  char chunk[4096];
  while (total < kUnaskedCap) {
    if (!wait_readable(s, milliseconds_until(deadline))) {
      if (interrupted()) stopped("while waiting for bytes sent unasked");
      break;
    }
    const std::size_t want = std::min(sizeof chunk, kUnaskedCap - total);
    const int n = recv(s, chunk, static_cast<int>(want), 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

// A server sends only when asked: bytes that come without a request end the check. Which
// of the bytes that came were the unasked ones the client cannot tell, only that asked
// frames were asked for and more came.
void expect_nothing_after(SOCKET s, long asked, int wait_ms) {
  const std::size_t unasked = bytes_waiting(s, wait_ms);
  if (unasked > 0) {
    fail(kUnasked, std::string(unasked == kUnaskedCap ? "at least " : "") +
                       cli::counted(unasked, "byte") + " came unasked: more than the " +
                       cli::counted(static_cast<std::uint64_t>(asked), "frame") + " asked for");
  }
}

// A slot's value as the table shows it: "?" for a malformed slot, and digits cut before
// their point marked as such.
std::string table_value(const char* slot) {
  if (stream::check_slot(slot).bad_byte >= 0) return "?";
  return stream::slot_text(slot) + (stream::cut_before_point(slot) ? "..." : "");
}

// A frame as the table shows it, numbered, with a blank line before all but the first.
std::string table(const char* frame, long number) {
  std::string text = number > 1 ? "\n" : "";
  char line[128];
  std::snprintf(line, sizeof line, "frame %ld\n%-16s %10s %10s %10s\n", number, "joint", "x", "y",
                "z");
  text += line;
  for (int joint = 0; joint < stream::kJointCount; ++joint) {
    std::snprintf(line, sizeof line, "%-16s", stream::kJointNames[joint]);
    text += line;
    for (int axis = 0; axis < stream::kAxisCount; ++axis) {
      const char* slot = frame + stream::slot_offset(joint, axis);
      std::snprintf(line, sizeof line, " %10s", table_value(slot).c_str());
      text += line;
    }
    text += "\n";
  }
  return text;
}

// A frame as one line of JSON.
std::string json(const char* frame) {
  std::string line = "{";
  for (int joint = 0; joint < stream::kJointCount; ++joint) {
    line += std::string(joint > 0 ? ", \"" : "\"") + stream::kJointNames[joint] + "\": [";
    for (int axis = 0; axis < stream::kAxisCount; ++axis) {
      if (axis > 0) line += ", ";
      line += stream::json_value(frame + stream::slot_offset(joint, axis));
    }
    line += "]";
  }
  return line + "}\n";
}

// A frame as one line of its slots' texts, as they came.
std::string texts(const char* frame) {
  std::string line;
  for (std::size_t slot = 0; slot < stream::kSlotCount; ++slot) {
    if (slot > 0) line += ' ';
    line += stream::slot_text(frame + slot * stream::kSlotSize);
  }
  return line + "\n";
}

// Writes a frame out as the run asked for it.
void show(const char* frame, long number, Output output) {
  switch (output) {
    case Output::kTable:
      put(table(frame, number));
      break;
    case Output::kJson:
      put(json(frame));
      break;
    case Output::kLines:
      put(texts(frame));
      break;
    case Output::kCheck:
      break;  // only the summary, after the last frame
  }
}

void report_malformed(const char* frame, long number, const stream::FrameCheck& check) {
  const std::size_t slot = check.offset / stream::kSlotSize;
  fail(kMalformed, "frame " + std::to_string(number) + ", joint " +
                       stream::kJointNames[check.joint] + ", axis " +
                       stream::kAxisNames[check.axis] + ", byte " + std::to_string(check.offset) +
                       " of the frame: " + check.reason + " (slot \"" +
                       stream::escaped_slot(frame + slot * stream::kSlotSize) + "\")");
}

// A frame that differs from the motion's frame of its number ends the check; one that is the
// motion's frame before it says so, as a server that sent a frame twice.
void check_motion(const char* frame, long number, const Options& options) {
  const int at =
      stream::motion_difference(options.motion, static_cast<std::uint64_t>(number - 1), frame);
  if (at < 0) return;
  const bool repeated =
      number > 1 &&
      stream::motion_difference(options.motion, static_cast<std::uint64_t>(number - 2), frame) < 0;
  char expected[stream::kFrameSize];
  stream::motion_frame(options.motion, static_cast<std::uint64_t>(number - 1), expected);
  const std::size_t slot = static_cast<std::size_t>(at) / stream::kSlotSize * stream::kSlotSize;
  fail(kNotTheMotion,
       "frame " + std::to_string(number) + ", joint " +
           stream::kJointNames[slot / stream::kSlotSize / stream::kAxisCount] + ", axis " +
           stream::kAxisNames[slot / stream::kSlotSize % stream::kAxisCount] + ", byte " +
           std::to_string(at) + " of the frame: slot \"" + stream::escaped_slot(frame + slot) +
           "\" where --motion has \"" + stream::escaped_slot(expected + slot) + "\"" +
           (repeated ? ": the frame repeats frame " + std::to_string(number - 1) : ""));
}

// What a frame cut short tells: the connection ended, failed or went silent, or a stop came.
[[noreturn]] void report_short_frame(long number, std::size_t got, bool silent, int failure,
                                     const Options& options) {
  const FrameCut cut{number, got, silent, failure, options.timeout_ms};
  if (interrupted()) stopped("in " + frame_cut_place(cut));
  // Only a client that got nothing at all may be queued behind another one.
  const bool at_start = number == 1 && got == 0;
  fail(silent ? kSilent : at_start ? kEndedAtStart : kCutShort, frame_cut_words(cut));
}

// Asks for frame number, paced by --rate from start; a check first holds the server to
// having sent nothing beyond the frames asked for so far.
void ask_for(SOCKET s, long number, std::chrono::steady_clock::time_point start,
             const Options& options) {
  if (options.rate > 0) {
    // Only the wait is converted, never the whole schedule: it is at most 1 / rate.
    const double due = static_cast<double>(number - 1) / options.rate;
    const double early =
        due - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (early > 0 && !pause_for(static_cast<long long>(std::ceil(early * 1e6)))) {
      stopped("before frame " + std::to_string(number));
    }
  }
  if (options.output == Output::kCheck) expect_nothing_after(s, number - 1, 0);
  // Not examined: a connection that has ended shows in the read that follows.
  (void)send(s, "r", 1, 0);
}

// A whole frame, received microseconds after the connect, through every step the run asked
// for: recorded, held to the rules and the motion, sent as OSC and shown. Another way for
// frames to go out is one more step here.
void take(const char* frame, long number, std::chrono::microseconds received,
          const Options& options, osc::Sender& osc_out) {
  if (capture.writer.is_open()) {
    if (!capture.writer.write(static_cast<std::uint64_t>(received.count()), frame)) {
      fail(kOutputLost, "--record: writing " + cli::quoted(capture.path) + " failed (" +
                            capture.writer.error() + "): the recording is dropped");
    }
    ++capture.frames;
  }
  if (options.check) {
    const stream::FrameCheck check = stream::check_frame(std::string(frame, stream::kFrameSize));
    if (!check.ok) report_malformed(frame, number, check);
    if (options.motion_given) check_motion(frame, number, options);
  }
  if (options.osc) osc_out.send(osc::frame_of(frame, number));
  // OSC takes the table's place; the other ways to show frames go beside it.
  if (!options.osc || options.output != Output::kTable) show(frame, number, options.output);
}

// The run the options ask for: the frames, from the connect to the last, and what ends it.
int run(const Options& options) {
  catch_interrupts();
  if (!options.record.empty()) {
    capture.path = options.record;
    if (!capture.writer.open(options.record.c_str())) {
      fail(kOutputLost,
           "--record cannot write " + cli::quoted(options.record) + ": " + capture.writer.error());
    }
  }
  osc::Sender osc_out;
  if (options.osc) {
    osc::Target target = options.osc_target;
    if (!osc::resolve(target)) {
      fail(kBadArgument,
           "--osc: no IPv4 address for " + cli::quoted(target.host) + " (see --help)");
    }
    std::string error;
    if (!osc_out.open(target, error)) fail(kOutputLost, "--osc: " + error);
  }
  const SOCKET s = connect_to(options);
  const auto start = std::chrono::steady_clock::now();
  char frame[stream::kFrameSize];
  for (long number = 1; number <= options.count; ++number) {
    if (number > 1 && !options.push) ask_for(s, number, start, options);
    bool silent = false;
    int failure = 0;
    const std::size_t got = read_frame(s, frame, options.timeout_ms, silent, failure);
    if (got < stream::kFrameSize) report_short_frame(number, got, silent, failure, options);
    take(frame, number,
         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start),
         options, osc_out);
  }
  if (options.output == Output::kCheck) {
    if (!options.push) expect_nothing_after(s, options.count, options.quiet_ms);
    put(cli::counted(static_cast<std::uint64_t>(options.count), "frame") + " from " +
        address_of(options) + ", every slot well-formed" +
        (options.motion_given ? ", every frame the motion's" : "") + "\n");
  }
  // Ignored: the run is over either way.
  (void)closesocket(s);
  return settle_capture(kOk);
}

}  // namespace

}  // namespace client

int main(int argc, char** argv) {
  WSADATA stack_info{};
  // First of all: on POSIX the start-up also keeps a closed standard stream from lending its
  // number to the socket, and a closed pipe from ending the run unreported. Ignored: a failed
  // start-up shows up as the socket() failure.
  (void)WSAStartup(MAKEWORD(2, 0), &stack_info);
  return client::run(client::parse_options(argc, argv));
}
