#include "csv_input.h"

#include <algorithm>
#include <vector>

#include "arguments.h"
#include "csv_output.h"

namespace convert {

bool CsvInput::open(const char* path, std::string& error) { return text_.open(path, error); }

bool CsvInput::check_header(std::string& error) const {
  // The reader takes the columns by their places; the names must say the same, so that a
  // sheet whose columns were moved is not read as another pose.
  const std::vector<std::string>& header = text_.header();
  if (header.empty()) {
    error = "line " + std::to_string(text_.line()) +
            ": no header: the first line must name the columns, time_us, head_x ... right_foot_z";
    return false;
  }
  const std::string names = csv_header();
  std::size_t i = 0;
  for (std::size_t at = 0; at <= names.size(); ++i) {
    const std::size_t comma = std::min(names.find(',', at), names.size());
    const std::string expected = names.substr(at, comma - at);
    if (i >= header.size() || header[i] != expected) {
      error = "line " + std::to_string(text_.header_line()) + ", field " + std::to_string(i + 1) +
              (i < header.size() ? ": the column is named " + cli::quoted_start(header[i])
                                 : ": there is no column") +
              ", where " + expected + " belongs";
      return false;
    }
    at = comma + 1;
  }
  return true;
}

bool CsvInput::next(std::string& error) {
  if (!text_.next(error)) return false;
  if (rows_ == 0 && !check_header(error)) return false;
  const std::uint64_t time = text_.microseconds();
  if (rows_ > 0 && time < last_) {
    error = "line " + std::to_string(text_.line()) +
            ", field 1 (time_us): " + std::to_string(time) +
            " is earlier than the time before it, " + std::to_string(last_) +
            ": a recording's times never decrease";
    return false;
  }
  ++rows_;
  last_ = time;
  return true;
}

}  // namespace convert
