// Frames as a spreadsheet (CSV): a header row, then one row per frame, the recorded
// microseconds and the 42 slots' texts.
#ifndef CONVERT_CSV_OUTPUT_H
#define CONVERT_CSV_OUTPUT_H

#include <cstdint>
#include <string>

#include "slot_cache.h"

namespace convert {

// The column names: time_us, then head_x, head_y, head_z ... right_foot_z.
std::string csv_header();

class CsvRows {
 public:
  // Adds the CSV row of a frame at its time to csv: the row ends in LF; a slot the slot
  // rules allow is its text as it stands, any other its bytes in double quotes, escaped as
  // field_text has them but for a double quote, which is doubled as CSV has it.
  // stream/frame_text.h reads it back.
  void append(std::string& csv, std::uint64_t microseconds, const char* frame);

 private:
  SlotCache<std::string> fields_;
};

}  // namespace convert

#endif
