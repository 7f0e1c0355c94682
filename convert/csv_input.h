// A spreadsheet (CSV) made into a recording: the rows that csv_output.h writes, read by the
// stream library's reader of frames as text with the converter's rule for plain numbers.
#ifndef CONVERT_CSV_INPUT_H
#define CONVERT_CSV_INPUT_H

#include <string>

#include "recording.h"

namespace convert {

// Reads the file at path, a header of csv_header()'s names and a row per frame, into
// recording. A field that is a slot text the slot rules allow becomes that slot as it stands,
// a quoted one the bytes it shows, any other number the slot of its nearest float. False, with
// an error that names the line (and the field), if it is no such file or a time is earlier
// than the one before it; the error also says when the file cannot be read.
bool load_csv(const char* path, stream::Recording& recording, std::string& error);

}  // namespace convert

#endif
