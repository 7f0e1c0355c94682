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
#include "input_file.h"
#include "whole_file.h"

namespace stream {

constexpr std::size_t kRecordingHeaderSize = 16;
constexpr std::size_t kRecordingEntrySize = 8 + kFrameSize;

// The most bytes a recording that is read back may have, header included (2 GiB, some 6.2
// million frames, 57 hours at 30 a second): a file past it is refused at once, and a device
// or pipe that goes on once it has reached it.
constexpr std::size_t kMostRecordingBytes = std::size_t{1} << 31U;

// The latest a frame may come after the first for a replay to reach it: 10^15 microseconds,
// some 31 years, far past any capture.
constexpr std::uint64_t kLatestRecordedUs = 1000000000000000ULL;

// The bytes a recording begins with.
std::string recording_header();

// The bytes of one entry: the frame's 336 bytes at frame, received microseconds after the
// capture began.
std::string recording_entry(std::uint64_t microseconds, const char* frame);

// Adds the entry to bytes, without a string of its own.
void append_recording_entry(std::string& bytes, std::uint64_t microseconds, const char* frame);

// The words for a recording that would hold more than most_bytes, as its reader and a writer
// that refuses to make it both say them.
std::string recording_too_long(std::size_t most_bytes);

// What a writer checks before it adds an entry, so that it never makes a recording that the
// reader or a replay refuses: no more bytes than kMostRecordingBytes, no frame later than
// kLatestRecordedUs after the first. Times that go back are the writer's own to refuse.
class RecordingBounds {
 public:
  // Whether the next frame, at microseconds, may be added; if not, why, in error:
  // "frame 7 comes ... microseconds after the first, past the ... that a replay reaches".
  bool admit(std::uint64_t microseconds, std::string& error);
  [[nodiscard]] std::size_t count() const { return count_; }

 private:
  std::size_t count_ = 0;
  std::uint64_t first_ = 0;
};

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
// held than the recording's frames and one chunk. The error also says why the file cannot be
// read, and refuses one past most_bytes.
bool load_recording(const char* path, Recording& recording, std::string& error,
                    std::size_t most_bytes = kMostRecordingBytes);

// Reads a recording's entries one at a time, each checked as it comes, for a reader that holds
// none of them: what load_recording refuses, it refuses at the same byte with the same words.
class RecordingReader {
 public:
  // Opens the file at path and reads its header; false, with the error, if it cannot or the
  // file is no recording, or one of more than most_bytes.
  bool open(const char* path, std::string& error, std::size_t most_bytes = kMostRecordingBytes);
  // The next entry, its frame valid until the next call: false at the end, with error empty
  // if the recording ends whole there, or false with the damage named by its byte.
  bool next(std::uint64_t& microseconds, const char*& frame, std::string& error);
  // The entries read so far.
  [[nodiscard]] std::size_t count() const { return count_; }
  // The regular file's size, where the system gives one, for a reader that reserves room.
  [[nodiscard]] std::uint64_t regular_size() const { return file_.regular_size(); }

 private:
  // Fills entry_ from the file; false at its end or a failure.
  bool fill(std::string& error);

  InputFile file_;
  std::size_t most_bytes_ = 0;
  std::string entry_;  // the bytes of the entry being read
  const char* chunk_ = nullptr;
  std::size_t chunk_size_ = 0;
  std::size_t chunk_used_ = 0;
  std::size_t count_ = 0;
  std::uint64_t last_ = 0;
};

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
