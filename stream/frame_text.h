// Frames written as text, one frame a line: a user's own poses, or a spreadsheet's rows. A
// line holds 42 fields in frame order, separated by commas or whitespace; a field is a
// number, or a slot's text in double quotes, sent as it stands. A first line of names is a
// header, and a first column named time_us holds each frame's time in microseconds.
#ifndef STREAM_FRAME_TEXT_H
#define STREAM_FRAME_TEXT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_layout.h"
#include "recording.h"

namespace stream {

// How a field that is a plain number, not in double quotes, becomes its slot.
enum class PlainField {
  // Through the slot code, from the float the number rounds to: a pose goes out as a server
  // would send it.
  kThroughSlotCode,
  // As it stands when the field is a slot's text that the slot rules allow ("0.101",
  // "99999.9", "1000000", "-nan"), so that a text no float gives back is kept; any other
  // number through the slot code.
  kSlotTextAsItStands,
};

// Frames read from text, one after another, and their times when a time_us column has them.
struct TextFrames {
  std::string frames;                       // kFrameSize bytes a frame
  std::vector<std::uint64_t> microseconds;  // one a frame with a time_us column, else empty
  std::vector<std::size_t> lines;           // the line each frame stands on, for messages
  std::vector<std::string> header;          // the header's names, if a header came
  std::size_t header_line = 0;              // and its line

  [[nodiscard]] std::size_t count() const { return frames.size() / kFrameSize; }
};

// The longest line a file of frames may have: a frame's 42 fields need some hundreds of
// bytes, so a longer line is no frame (a device of zeros, a file that is not text).
constexpr std::size_t kLongestFrameLine = 1U << 20U;

// Reads the frames of text into result. A quoted field may hold a double quote as "" or \",
// and C-style escapes as the programs' messages write bytes (\0, \n, \xNN, \\); its bytes
// fill the slot from the start, zero bytes after them. Blank lines are skipped, a final CR
// and a UTF-8 byte order mark ignored; a CR alone inside a line is refused, as lines that
// end in CR alone. False, with an error that names the line and the field ("line 3, field 7
// (left_shoulder x): ..."), when a line is not a frame; result is then empty.
bool parse_frames_text(const std::string& text, PlainField plain, TextFrames& result,
                       std::string& error);

// Reads the file at path as parse_frames_text does, a line at a time, so that no more is held
// than the frames: at most most_bytes of text (a regular file past it is refused at once, a
// device or a pipe that goes on when it reaches it), lines of at most kLongestFrameLine bytes
// and at most most_frames frames, by default those a recording of kMostRecordingBytes holds.
// The error also says when the file cannot be read.
bool load_frames_text(const char* path, PlainField plain, TextFrames& result, std::string& error,
                      std::uint64_t most_bytes = kMostRecordingBytes,
                      std::size_t most_frames = (kMostRecordingBytes - kRecordingHeaderSize) /
                                                kRecordingEntrySize);

// The file's frames read as load_frames_text reads them, one at a time, none of them held.
class FrameTextFile {
 public:
  explicit FrameTextFile(PlainField plain);
  ~FrameTextFile();
  FrameTextFile(const FrameTextFile&) = delete;
  FrameTextFile& operator=(const FrameTextFile&) = delete;

  // Opens the file at path to read at most most_bytes of it; false, with the reason, if it
  // cannot be read or is a regular file past that.
  bool open(const char* path, std::string& error, std::uint64_t most_bytes = kMostRecordingBytes);
  // Reads up to the next frame: true with it; false at the end, with error empty, or when a
  // line is no frame, with the error (a file without a frame is one: "line 1: it holds no
  // frame").
  bool next(std::string& error);

  // The frame just read, its time (0 without a time_us column) and its line.
  [[nodiscard]] const char* frame() const;
  [[nodiscard]] std::uint64_t microseconds() const;
  [[nodiscard]] std::size_t line() const;
  // Whether the frames have times, a header's names if one came, and its line.
  [[nodiscard]] bool timed() const;
  [[nodiscard]] const std::vector<std::string>& header() const;
  [[nodiscard]] std::size_t header_line() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace stream

#endif
