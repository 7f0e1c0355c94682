#include "frame_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "arguments.h"
#include "joint_frame.h"
#include "value_slot.h"

namespace stream {

namespace {

struct Field {
  std::string text;  // unescaped, for a quoted one
  bool quoted = false;
};

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// c's value as a hex digit, or -1.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The quoted field that starts at line[at], the opening quote, into field; at then stands
// after the closing quote. False, with the reason, when it does not close or an escape is
// unknown.
bool read_quoted(const std::string& line, std::size_t& at, Field& field, std::string& reason) {
  field.quoted = true;
  for (++at; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      if (at + 1 < line.size() && line[at + 1] == '"') {  // CSV's doubled quote
        field.text += '"';
        ++at;
        continue;
      }
      ++at;
      return true;
    }
    if (c != '\\') {
      field.text += c;
      continue;
    }
    const char e = at + 1 < line.size() ? line[at + 1] : '\0';
    ++at;
    if (e == '0') {
      field.text += '\0';
    } else if (e == 'n') {
      field.text += '\n';
    } else if (e == '\\' || e == '"') {
      field.text += e;
    } else if (e == 'x' && at + 2 < line.size() && hex_value(line[at + 1]) >= 0 &&
               hex_value(line[at + 2]) >= 0) {
      field.text += static_cast<char>(hex_value(line[at + 1]) * 16 + hex_value(line[at + 2]));
      at += 2;
    } else {
      reason = R"(an escape that is not \0, \n, \xNN, \\ or \" in quotes)";
      return false;
    }
  }
  reason = "a quote that does not close";
  return false;
}

// The fields of line, separated by commas or whitespace. False, with the number of the field
// at fault and the reason, when the line cannot be split.
bool split_fields(const std::string& line, std::vector<Field>& fields, std::size_t& bad_field,
                  std::string& reason) {
  fields.clear();
  std::size_t at = 0;
  while (at < line.size() && is_space(line[at])) ++at;
  while (at < line.size()) {
    Field field;
    bad_field = fields.size() + 1;
    if (line[at] == ',') {
      reason = "the field is empty";
      return false;
    }
    if (line[at] == '"') {
      if (!read_quoted(line, at, field, reason)) return false;
      if (at < line.size() && !is_space(line[at]) && line[at] != ',') {
        reason = "text after the closing quote";
        return false;
      }
    } else {
      const std::size_t start = at;
      while (at < line.size() && !is_space(line[at]) && line[at] != ',') ++at;
      field.text = line.substr(start, at - start);
      if (field.text.find('"') != std::string::npos) {
        reason = "a quote inside a field that does not start with one";
        return false;
      }
    }
    fields.push_back(std::move(field));
    // One separator: a comma with any whitespace around it, or whitespace alone.
    while (at < line.size() && is_space(line[at])) ++at;
    if (at < line.size() && line[at] == ',') {
      ++at;
      while (at < line.size() && is_space(line[at])) ++at;
      if (at == line.size()) {
        bad_field = fields.size() + 1;
        reason = "the field after the last comma is empty";
        return false;
      }
    }
  }
  return true;
}

// Whether text is a number: decimal digits with an optional point and exponent, or nan,
// inf, infinity in any case, each with an optional sign. The number then goes to value as
// the float it rounds to.
bool number_of(const std::string& text, float& value) {
  std::size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  const bool negative = i == 1 && text[0] == '-';
  const std::string word = lowered(text.substr(i));
  if (word == "nan") {
    value = negative ? -std::numeric_limits<float>::quiet_NaN()
                     : std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  if (word == "inf" || word == "infinity") {
    value =
        negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return true;
  }
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (i != text.size()) return false;
  // The syntax is checked, so strtof reads it all; far beyond a float's range it gives an
  // infinity or zero, the float such a number rounds to.
  value = std::strtof(text.c_str(), nullptr);
  return true;
}

// The slot that text makes as it stands, when the slot rules allow it: a text of up to 6
// characters with its comma, or one of 7 without; false otherwise.
bool slot_as_it_stands(const std::string& text, char* slot) {
  if (text.empty() || text.size() > kSlotSize - 1) return false;
  std::memset(slot, 0, kSlotSize);
  text.copy(slot, text.size());
  if (text.size() < kSlotSize - 1) slot[text.size()] = ',';
  return check_slot(slot).bad_byte < 0;
}

// "field 7 (left_shoulder x)", or "field 1 (time_us)", for a message.
std::string field_name(std::size_t number, bool timed) {
  const std::size_t first_value = timed ? 2 : 1;
  std::string name = "field " + std::to_string(number);
  if (timed && number == 1) return name + " (time_us)";
  if (number < first_value || number - first_value >= kSlotCount) return name;
  const std::size_t slot = number - first_value;
  return name + " (" + kJointNames[slot / kAxisCount] + " " + kAxisNames[slot % kAxisCount] + ")";
}

// Whether a field is a name: a letter or an underscore first, and no number (nan, inf).
bool is_name(const Field& field) {
  const std::string& text = field.text;
  float ignored = 0;
  return !text.empty() && (is_letter(text[0]) || text[0] == '_') && !number_of(text, ignored);
}

// Whether the first line is a header: its first field a name, not a number or a text. A
// quoted first name, as some spreadsheets write every name, counts when no field of the line
// is a number, as a frame's slot texts are not all names.
bool is_header(const std::vector<Field>& fields) {
  if (fields.empty() || !is_name(fields[0])) return false;
  if (!fields[0].quoted) return true;
  float ignored = 0;
  for (const Field& field : fields) {
    if (!field.quoted && number_of(field.text, ignored)) return false;
  }
  return true;
}

bool whole_microseconds(const std::string& text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (!is_digit(c) || value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  return true;
}

// Where a CR stands inside a line, outside the quotes: a line break of CR alone, as none of
// the fields may hold one there. npos if none does.
std::size_t lone_cr(const std::string& line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (quoted && line[i] == '\\') {
      ++i;  // an escape, which may be \"
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == '\r') {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

// The parser's state across lines: whether a header came, whether times lead each line, and
// the frame of the last line read.
class FrameLines {
 public:
  explicit FrameLines(PlainField plain) : plain_(plain) {}

  // Reads line number, its LF gone: true for a frame (then in frame(), and its time), a header
  // or a blank line; false with error set if it is none of them.
  bool line(std::string& text, std::size_t number, std::string& error) {
    has_frame_ = false;
    if (number == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::size_t cr = lone_cr(text);
    if (cr != std::string::npos) {
      error = "line " + std::to_string(number) + ", column " + std::to_string(cr + 1) +
              ": a line that ends in CR alone: lines must end in LF or CR LF";
      return false;
    }
    std::size_t bad = 0;
    std::string reason;
    if (!split_fields(text, fields_, bad, reason)) return refuse(error, number, bad, reason);
    if (fields_.empty()) return true;  // a blank line
    const bool first = !seen_line_;
    seen_line_ = true;
    if (first && is_header(fields_)) {
      timed_ = fields_[0].text == "time_us";
      for (const Field& field : fields_) header_.push_back(field.text);
      header_line_ = number;
      if (fields_.size() != columns()) {
        error = "line " + std::to_string(number) + ": a header of " +
                std::to_string(fields_.size()) + " names, where a frame has " +
                std::to_string(kSlotCount) + " (" + std::to_string(kSlotCount + 1) +
                " with time_us first)";
        return false;
      }
      return true;
    }
    if (fields_.size() != columns()) {
      const bool short_line = fields_.size() < columns();
      const std::size_t at = short_line ? fields_.size() + 1 : columns() + 1;
      return refuse(error, number, at,
                    std::to_string(fields_.size()) + " fields, where a frame has " +
                        std::to_string(columns()) +
                        (short_line ? ": this one and those after it are missing"
                                    : ": this one and those after it are too many"));
    }
    std::size_t index = 0;
    microseconds_ = 0;
    if (timed_) {
      if (fields_[0].quoted || !whole_microseconds(fields_[0].text, microseconds_)) {
        return refuse(error, number, 1, "not a whole number of microseconds");
      }
      index = 1;
    }
    for (std::size_t slot = 0; slot < kSlotCount; ++slot, ++index) {
      if (!slot_of(fields_[index], frame_ + slot * kSlotSize, reason)) {
        return refuse(error, number, index + 1, reason);
      }
    }
    has_frame_ = true;
    line_ = number;
    return true;
  }

  [[nodiscard]] bool has_frame() const { return has_frame_; }
  [[nodiscard]] const char* frame() const { return frame_; }
  [[nodiscard]] std::uint64_t microseconds() const { return microseconds_; }
  [[nodiscard]] std::size_t frame_line() const { return line_; }
  [[nodiscard]] bool timed() const { return timed_; }
  [[nodiscard]] const std::vector<std::string>& header() const { return header_; }
  [[nodiscard]] std::size_t header_line() const { return header_line_; }

 private:
  [[nodiscard]] std::size_t columns() const { return kSlotCount + (timed_ ? 1 : 0); }

  bool refuse(std::string& error, std::size_t line, std::size_t field,
              const std::string& reason) const {
    error = "line " + std::to_string(line) + ", " + field_name(field, timed_) + ": " + reason;
    return false;
  }

  // The 8 bytes that field stands for, or false with the reason.
  bool slot_of(const Field& field, char* slot, std::string& reason) const {
    if (field.quoted) {
      if (field.text.size() > kSlotSize) {
        const bool cut = field.text.size() > cli::kMostShownBytes;
        reason = "the text \"" + cli::escaped(field.text.substr(0, cli::kMostShownBytes)) +
                 (cut ? "..." : "") + "\" is " + std::to_string(field.text.size()) +
                 " bytes, where a slot holds " + std::to_string(kSlotSize);
        return false;
      }
      std::memset(slot, 0, kSlotSize);
      field.text.copy(slot, field.text.size());
      return true;
    }
    if (plain_ == PlainField::kSlotTextAsItStands && slot_as_it_stands(field.text, slot)) {
      return true;
    }
    float value = 0;
    if (!number_of(field.text, value)) {
      reason =
          cli::quoted_start(field.text) + " is no number (a slot's own text goes in double quotes)";
      return false;
    }
    char formatted[kSlotSize];
    format_value_slot(value, formatted);
    std::memcpy(slot, formatted, kSlotSize);
    return true;
  }

  PlainField plain_;
  std::vector<Field> fields_;
  bool seen_line_ = false;
  bool timed_ = false;
  std::vector<std::string> header_;
  std::size_t header_line_ = 0;
  bool has_frame_ = false;
  char frame_[kFrameSize] = {};
  std::uint64_t microseconds_ = 0;
  std::size_t line_ = 0;
};

namespace {

// The refusal of a text without a frame, named at the line where one should have been: the
// first after the text.
bool refuse_no_frame(std::size_t next_line, std::string& error) {
  error = "line " + std::to_string(next_line) + ": it holds no frame";
  return false;
}

// Adds the frame that lines just read to frames.
void add_frame(const FrameLines& lines, TextFrames& frames) {
  frames.frames.append(lines.frame(), kFrameSize);
  if (lines.timed()) frames.microseconds.push_back(lines.microseconds());
  frames.lines.push_back(lines.frame_line());
}

// The header that lines read, if any, into frames.
void add_header(const FrameLines& lines, TextFrames& frames) {
  frames.header = lines.header();
  frames.header_line = lines.header_line();
}

}  // namespace

bool parse_frames_text(const std::string& text, PlainField plain, TextFrames& result,
                       std::string& error) {
  // Built apart and handed over only whole, so that a refused text leaves no frame behind.
  result = TextFrames{};
  TextFrames frames;
  FrameLines lines(plain);
  std::size_t start = 0;
  std::size_t number = 1;
  std::string line;
  for (; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line.assign(text, start, end - start);
    if (!lines.line(line, number, error)) return false;
    if (lines.has_frame()) add_frame(lines, frames);
    start = end + 1;
  }
  if (frames.count() == 0) return refuse_no_frame(number, error);
  add_header(lines, frames);
  result = std::move(frames);
  return true;
}

struct FrameTextFile::State {
  explicit State(PlainField plain) : lines(plain) {}
  FrameLines lines;
  InputFile file;
  std::string line;
  std::size_t number = 0;  // of the line read last
  const char* chunk = nullptr;
  std::size_t chunk_size = 0;
  std::size_t used = 0;
  bool ended = false;
  std::size_t frames = 0;
};

FrameTextFile::FrameTextFile(PlainField plain) : state_(std::make_unique<State>(plain)) {}

FrameTextFile::~FrameTextFile() = default;

bool FrameTextFile::open(const char* path, std::string& error, std::uint64_t most_bytes) {
  error.clear();
  if (!state_->file.open(path, most_bytes)) {
    error = state_->file.error();
    return false;
  }
  if (state_->file.regular() && state_->file.regular_size() > most_bytes) {
    error = "the file has " + std::to_string(state_->file.regular_size()) + " bytes, past the " +
            std::to_string(most_bytes) + " that are read of a file of frames";
    return false;
  }
  return true;
}

bool FrameTextFile::next(std::string& error) {
  error.clear();
  State& s = *state_;
  while (!s.ended) {
    // The next line, from as many chunks as it spans.
    s.line.clear();
    bool whole = false;
    while (!whole) {
      if (s.used == s.chunk_size) {
        s.used = 0;
        if (!s.file.read(s.chunk, s.chunk_size)) {
          if (s.file.past_bound()) {
            error = "line " + std::to_string(s.number + 1) + ": the file goes on past " +
                    std::to_string(s.file.offset()) +
                    " bytes, the most that is read of a file of frames: a device or a pipe that "
                    "does not end?";
            return false;
          }
          if (!s.file.error().empty()) {
            error = s.file.error();
            return false;
          }
          s.ended = true;
          break;
        }
      }
      const char* start = s.chunk + s.used;
      const auto* end = static_cast<const char*>(std::memchr(start, '\n', s.chunk_size - s.used));
      const std::size_t n =
          end == nullptr ? s.chunk_size - s.used : static_cast<std::size_t>(end - start);
      if (s.line.size() + n > kLongestFrameLine) {
        error = "line " + std::to_string(s.number + 1) + ": longer than " +
                std::to_string(kLongestFrameLine) + " bytes, which no line of frames is";
        return false;
      }
      s.line.append(start, n);
      s.used += n;
      if (end != nullptr) {
        ++s.used;
        whole = true;
      }
    }
    if (s.ended && s.line.empty()) break;
    ++s.number;
    if (!s.lines.line(s.line, s.number, error)) return false;
    if (s.lines.has_frame()) {
      ++s.frames;
      return true;
    }
  }
  if (s.frames == 0) return refuse_no_frame(s.number + 1, error);
  return false;
}

const char* FrameTextFile::frame() const { return state_->lines.frame(); }
std::uint64_t FrameTextFile::microseconds() const { return state_->lines.microseconds(); }
std::size_t FrameTextFile::line() const { return state_->lines.frame_line(); }
bool FrameTextFile::timed() const { return state_->lines.timed(); }
const std::vector<std::string>& FrameTextFile::header() const { return state_->lines.header(); }
std::size_t FrameTextFile::header_line() const { return state_->lines.header_line(); }

bool load_frames_text(const char* path, PlainField plain, TextFrames& result, std::string& error,
                      std::uint64_t most_bytes, std::size_t most_frames) {
  result = TextFrames{};
  TextFrames frames;
  FrameTextFile file(plain);
  try {
    if (!file.open(path, error, most_bytes)) return false;
    while (file.next(error)) {
      if (frames.count() == most_frames) {
        error = "line " + std::to_string(file.line()) + ": more than " +
                std::to_string(most_frames) + " frames, the most a replay holds";
        return false;
      }
      frames.frames.append(file.frame(), kFrameSize);
      if (file.timed()) frames.microseconds.push_back(file.microseconds());
      frames.lines.push_back(file.line());
    }
  } catch (const std::bad_alloc&) {
    error = "not enough memory to hold it (" + std::to_string(frames.count()) + " frames read)";
    return false;
  }
  if (!error.empty()) return false;
  frames.header = file.header();
  frames.header_line = file.header_line();
  result = std::move(frames);
  return true;
}

}  // namespace stream
