// A recording of a joint stream: every whole frame a client received, with its time, so that
// it can be replayed byte for byte. The file is a 16-byte header, "JOINTREC", the version (1)
// and the frame size (336) as 32-bit little-endian numbers; then one entry per frame, the
// microseconds since the capture began as a 64-bit little-endian number and the frame's 336
// bytes as they came. Times never decrease.
#ifndef STREAM_RECORDING_H
#define STREAM_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_layout.h"
#include "whole_file.h"

namespace stream {

constexpr std::size_t kRecordingHeaderSize = 16;
constexpr std::size_t kRecordingEntrySize = 8 + kFrameSize;

// The most bytes a recording that is read back may have, header included (2 GiB, some 6.2
// million frames, 57 hours at 30 a second): a file past it, or a device or pipe that goes on,
// is refused once it has reached it.
constexpr std::size_t kMostRecordingBytes = std::size_t{1} << 31U;

// The bytes a recording begins with.
std::string recording_header();

// The bytes of one entry: the frame's 336 bytes at frame, received microseconds after the
// capture began.
std::string recording_entry(std::uint64_t microseconds, const char* frame);

// A recording read back: the frames, each with its time.
struct Recording {
  std::vector<std::uint64_t> microseconds;
  std::string frames;  // kFrameSize bytes for each time, one after another

  [[nodiscard]] std::size_t count() const { return microseconds.size(); }
  [[nodiscard]] const char* frame(std::size_t i) const { return frames.data() + i * kFrameSize; }
};

// Reads a recording from its bytes into result. False, with a message that names the frame
// and the byte offset where the damage lies, if the bytes are not a whole recording of at
// least one frame; result is then empty.
bool parse_recording(const std::string& bytes, Recording& result, std::string& error);

// Reads the recording in the file at path, as parse_recording does, the header checked before
// anything else is read: a file that is no recording is refused at once, and no more memory is
// held than the recording's frames, one chunk and, from a pipe, what its growing takes. The
// error also says why the file cannot be read, and refuses one past most_bytes.
bool load_recording(const char* path, Recording& recording, std::string& error,
                    std::size_t most_bytes = kMostRecordingBytes);

// Writes a recording as frames come, each entry stored at once, as a WholeFile: the file
// named takes the recording only when it ends whole (close), and keeps what it held when the
// recording is dropped (discard, or no close at all). Each call that fails says why in
// error().
class RecordingWriter {
 public:
  // Starts a recording for path and writes its header; false if it cannot.
  bool open(const char* path);
  // Adds one frame; false if the write failed.
  bool write(std::uint64_t microseconds, const char* frame);
  // Ends the recording with every byte stored and puts it in path's place; false if it
  // cannot, and then the recording is dropped.
  bool close() { return file_.close(); }
  // Ends the recording and drops it.
  void discard() { file_.discard(); }
  // Whether a recording is under way: opened, and neither failed nor ended since.
  [[nodiscard]] bool is_open() const { return file_.is_open(); }
  // The system's reason for the last failure.
  [[nodiscard]] const std::string& error() const { return file_.error(); }

 private:
  WholeFile file_;
};

}  // namespace stream

#endif
