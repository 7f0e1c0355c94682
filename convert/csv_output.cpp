#include "csv_output.h"

#include "arguments.h"
#include "frame_layout.h"
#include "slot_text.h"

namespace convert {

std::string csv_header() {
  std::string header = "time_us";
  for (int j = 0; j < stream::kJointCount; ++j) {
    for (int a = 0; a < stream::kAxisCount; ++a) {
      header += std::string(",") + stream::kJointNames[j] + "_" + stream::kAxisNames[a];
    }
  }
  return header;
}

void append_csv_row(std::string& csv, std::uint64_t microseconds, const char* frame) {
  csv += std::to_string(microseconds);
  for (std::size_t s = 0; s < stream::kSlotCount; ++s) {
    const char* slot = frame + s * stream::kSlotSize;
    csv += ',';
    if (is_number_slot(slot)) {
      csv += field_text(slot);
      continue;
    }
    // Escaped as the programs show bytes, but for a quote, which CSV doubles.
    csv += '"';
    for (const char c : slot_bytes(slot))
      csv += c == '"' ? "\"\"" : cli::escaped(std::string(1, c));
    csv += '"';
  }
  csv += '\n';
}

}  // namespace convert
