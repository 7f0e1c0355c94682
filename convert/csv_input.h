// A spreadsheet (CSV) read as frames: the rows that csv_output.h writes, read a row at a time
// by the stream library's reader of frames as text with the converter's rule for plain
// numbers, each checked as it comes.
#ifndef CONVERT_CSV_INPUT_H
#define CONVERT_CSV_INPUT_H

#include <cstdint>
#include <string>

#include "frame_text.h"

namespace convert {

class CsvInput {
 public:
  // Opens the file at path; false, with the reason, if it cannot be read.
  bool open(const char* path, std::string& error);
  // Reads the next row, a header of csv_header()'s names before the first. A field that is a
  // slot text the slot rules allow becomes that slot as it stands, a quoted one the bytes it
  // shows, any other number the slot of its nearest float. True with the frame; false at the
  // end, with error empty, or with an error that names the line (and the field) if it is no
  // such file or a time is earlier than the one before it.
  bool next(std::string& error);

  [[nodiscard]] const char* frame() const { return text_.frame(); }
  [[nodiscard]] std::uint64_t microseconds() const { return text_.microseconds(); }
  [[nodiscard]] std::size_t line() const { return text_.line(); }

 private:
  // Whether the header names the columns csv_header() gives; if not, the error.
  bool check_header(std::string& error) const;

  stream::FrameTextFile text_{stream::PlainField::kSlotTextAsItStands};
  std::uint64_t rows_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace convert

#endif
