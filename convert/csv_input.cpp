#include "csv_input.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "arguments.h"
#include "csv_output.h"
#include "frame_text.h"

namespace convert {

bool load_csv(const char* path, stream::Recording& recording, std::string& error) {
  stream::TextFrames frames;
  if (!stream::load_frames_text(path, stream::PlainField::kSlotTextAsItStands, frames, error)) {
    return false;
  }
  // The reader takes the columns by their places; the names must say the same, so that a
  // sheet whose columns were moved is not read as another pose.
  const std::string names = csv_header();
  std::vector<std::string> expected;
  for (std::size_t at = 0; at <= names.size();) {
    const std::size_t comma = std::min(names.find(',', at), names.size());
    expected.push_back(names.substr(at, comma - at));
    at = comma + 1;
  }
  if (frames.header.empty()) {
    error = "line " + std::to_string(frames.lines.front()) +
            ": no header: the first line must name the columns, time_us, head_x ... right_foot_z";
    return false;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i >= frames.header.size() || frames.header[i] != expected[i]) {
      error = "line " + std::to_string(frames.header_line) + ", field " + std::to_string(i + 1) +
              (i < frames.header.size() ? ": the column is named " + cli::quoted(frames.header[i])
                                        : ": there is no column") +
              ", where " + expected[i] + " belongs";
      return false;
    }
  }
  for (std::size_t i = 1; i < frames.microseconds.size(); ++i) {
    if (frames.microseconds[i] < frames.microseconds[i - 1]) {
      error = "line " + std::to_string(frames.lines[i]) +
              ", field 1 (time_us): " + std::to_string(frames.microseconds[i]) +
              " is earlier than the time before it, " + std::to_string(frames.microseconds[i - 1]) +
              ": a recording's times never decrease";
      return false;
    }
  }
  recording.microseconds = std::move(frames.microseconds);
  recording.frames = std::move(frames.frames);
  return true;
}

}  // namespace convert
