// A conversion's output, frame by frame as the input gives them: a recording, a spreadsheet or
// JSON lines, written whole or not at all (output_file.h). The file is started at the first
// frame, so that an input refused before it leaves nothing at all.
#ifndef CONVERT_FRAME_OUTPUT_H
#define CONVERT_FRAME_OUTPUT_H

#include <cstdint>
#include <string>

#include "csv_output.h"
#include "json_lines.h"
#include "options.h"
#include "output_file.h"
#include "recording.h"

namespace convert {

class FrameOutput {
 public:
  FrameOutput(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {}

  // Adds a frame at its time. False if it cannot: with refused() true when the output may
  // not hold it (a recording that the reader or a replay would refuse), error then in the
  // reader's words; else the file could not be written, error saying why.
  bool add(std::uint64_t microseconds, const char* frame, std::string& error);
  [[nodiscard]] bool refused() const { return refused_; }

  // Ends the output and gives it its name; false, with the reason, if it cannot.
  bool close(std::string& error) { return file_.close(error); }
  // Drops the output, which leaves nothing behind.
  void discard() { file_.discard(); }

 private:
  std::string path_;
  Kind kind_;
  OutputFile file_;
  stream::RecordingBounds bounds_;
  CsvRows csv_rows_;
  JsonLines json_lines_;
  bool refused_ = false;
};

}  // namespace convert

#endif
