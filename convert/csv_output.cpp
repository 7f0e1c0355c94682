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

namespace {

// A slot's field: its text, or its bytes quoted and escaped.
std::string field_of(const char* slot) {
  if (is_number_slot(slot)) return field_text(slot);
  // Escaped as the programs show bytes, but for a quote, which CSV doubles.
  std::string field = "\"";
  for (const char c : slot_bytes(slot))
    field += c == '"' ? "\"\"" : cli::escaped(std::string(1, c));
  return field + '"';
}

}  // namespace

void CsvRows::append(std::string& csv, std::uint64_t microseconds, const char* frame) {
  csv += std::to_string(microseconds);
  for (std::size_t s = 0; s < stream::kSlotCount; ++s) {
    csv += ',';
    csv += fields_.of(frame + s * stream::kSlotSize, field_of);
  }
  csv += '\n';
}

}  // namespace convert
