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

std::string csv_of(const stream::Recording& recording) {
  std::string csv = csv_header() + "\n";
  for (std::size_t i = 0; i < recording.count(); ++i) {
    csv += std::to_string(recording.microseconds[i]);
    for (std::size_t s = 0; s < stream::kSlotCount; ++s) {
      const char* slot = recording.frame(i) + s * stream::kSlotSize;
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
  return csv;
}

}  // namespace convert
