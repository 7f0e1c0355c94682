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

// Whether the first line is a header: its first field a name, not a number or a text.
bool is_header(const std::vector<Field>& fields) {
  if (fields.empty() || fields[0].quoted) return false;
  const std::string& first = fields[0].text;
  float ignored = 0;
  return (is_letter(first[0]) || first[0] == '_') && !number_of(first, ignored);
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

// The parser's state across lines: whether a header came, whether times lead each line.
class Reader {
 public:
  Reader(PlainField plain, TextFrames& out) : plain_(plain), out_(out) {}

  // Reads line number, its CR already gone; false with error set if it is not a frame.
  bool line(const std::string& text, std::size_t number, std::string& error) {
    std::size_t bad = 0;
    std::string reason;
    if (!split_fields(text, fields_, bad, reason)) return refuse(error, number, bad, reason);
    if (fields_.empty()) return true;  // a blank line
    const bool first = !seen_line_;
    seen_line_ = true;
    if (first && is_header(fields_)) {
      timed_ = fields_[0].text == "time_us";
      for (const Field& field : fields_) out_.header.push_back(field.text);
      out_.header_line = number;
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
    out_.lines.push_back(number);
    std::size_t index = 0;
    if (timed_) {
      std::uint64_t time = 0;
      if (fields_[0].quoted || !whole_microseconds(fields_[0].text, time)) {
        return refuse(error, number, 1, "not a whole number of microseconds");
      }
      out_.microseconds.push_back(time);
      index = 1;
    }
    for (std::size_t slot = 0; slot < kSlotCount; ++slot, ++index) {
      char bytes[kSlotSize];
      if (!slot_of(fields_[index], bytes, reason)) {
        return refuse(error, number, index + 1, reason);
      }
      out_.frames.append(bytes, kSlotSize);
    }
    return true;
  }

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
        reason = "the text \"" + cli::escaped(field.text) + "\" is " +
                 std::to_string(field.text.size()) + " bytes, where a slot holds " +
                 std::to_string(kSlotSize);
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
      reason = "'" + cli::escaped(field.text) +
               "' is no number (a slot's own text goes in double quotes)";
      return false;
    }
    char formatted[kSlotSize];
    format_value_slot(value, formatted);
    std::memcpy(slot, formatted, kSlotSize);
    return true;
  }

  PlainField plain_;
  TextFrames& out_;
  std::vector<Field> fields_;
  bool seen_line_ = false;
  bool timed_ = false;
};

}  // namespace

bool parse_frames_text(const std::string& text, PlainField plain, TextFrames& result,
                       std::string& error) {
  // Built apart and handed over only whole, so that a refused text leaves no frame behind.
  result = TextFrames{};
  TextFrames frames;
  Reader reader(plain, frames);
  std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::size_t number = 1;
  for (; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!reader.line(line, number, error)) return false;
    start = end + 1;
  }
  if (frames.count() == 0) {
    // Named at the line where a frame should have been: the first after the text.
    error = "line " + std::to_string(number) + ": it holds no frame";
    return false;
  }
  result = std::move(frames);
  return true;
}

bool load_frames_text(const char* path, PlainField plain, TextFrames& result, std::string& error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    error = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  std::string bytes;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  // Ignored: the file was only read, and what was read is all that matters.
  (void)std::fclose(file);
  if (failed) {
    error = "cannot read it to its end";
    return false;
  }
  return parse_frames_text(bytes, plain, result, error);
}

}  // namespace stream
