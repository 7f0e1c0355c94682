// The BVH reader: a small descent over the HIERARCHY with a stack of the joints still open,
// then the MOTION's frames line by line, one frame a line as the format has it, each read from
// a window of the file that holds one chunk and the word being read. Every refusal names the
// line and column where the file stops being BVH, so that a user can find the fault in an
// editor.
#include "bvh.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "arguments.h"
#include "input_file.h"

namespace convert {

namespace {

// Where the file stops being BVH, and why.
struct Refusal {
  std::size_t line;
  std::size_t column;
  std::string what;
};

struct Token {
  std::string text;  // empty at the end of the file
  std::size_t line = 0;
  std::size_t column = 0;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool is_brace(char c) { return c == '{' || c == '}'; }

[[noreturn]] void refuse(std::size_t line, std::size_t column, const std::string& what) {
  throw Refusal{line, column, what};
}

}  // namespace

// Reads tokens: a brace alone, or a run of bytes that are neither space nor brace, from a
// window of the file (buffer_), whose first byte is the file's byte base_.
class BvhReader::Lexer {
 public:
  // Opens the file at path, refused at once if it is a regular file past the bound.
  void open(const char* path) {
    if (!file_.open(path, kMostBvhBytes)) refuse(0, 0, file_.error());
    if (file_.regular() && file_.regular_size() > kMostBvhBytes) {
      refuse(0, 0,
             "the file has " + std::to_string(file_.regular_size()) + " bytes, past the " +
                 std::to_string(kMostBvhBytes) + " that are read of a BVH file");
    }
    skip_byte_order_mark();
  }

  Token next() {
    skip_space();
    Token token{"", line_, column()};
    if (!more()) return token;
    if (is_brace(buffer_[at_])) {
      token.text.assign(1, buffer_[at_]);
      ++at_;
      return token;
    }
    const std::size_t start = word([](char c) { return !is_space(c) && !is_brace(c); });
    token.text.assign(buffer_, start, at_ - start);
    return token;
  }

  // The rest of the current line, without the spaces around it: a joint's name, which may
  // hold spaces ("Bip01 L Thigh").
  Token rest_of_line() {
    while (more() && (buffer_[at_] == ' ' || buffer_[at_] == '\t')) ++at_;
    Token token{"", line_, column()};
    const std::size_t start = word([](char c) { return c != '\n' && c != '\r'; });
    std::size_t end = at_;
    while (end > start && (buffer_[end - 1] == ' ' || buffer_[end - 1] == '\t')) --end;
    token.text.assign(buffer_, start, end - start);
    return token;
  }

  // Moves to the start of the next line.
  void skip_line() {
    while (more() && buffer_[at_] != '\n') step();
    if (more()) step();
  }

  // Reads the next line that is not blank as a frame of count values into values, each
  // number's place named in a refusal, and the line in line. False at the end of the file.
  bool frame(std::size_t count, double* values, std::uint64_t number, std::size_t& line) {
    for (;;) {
      while (more() && buffer_[at_] != '\n' && is_space(buffer_[at_])) step();
      if (!more()) return false;
      if (buffer_[at_] != '\n') break;
      step();  // a blank line is no frame
    }
    line = line_;
    std::size_t got = 0;
    Token bad;           // the first value that is no number, named once the count is right
    Token extra;         // the first value past the count
    std::string reason;  // why bad is no number
    while (more() && buffer_[at_] != '\n') {
      const char c = buffer_[at_];
      if (c == ' ' || c == '\t') {
        ++at_;
        continue;
      }
      if (is_space(c)) {
        step();
        continue;
      }
      const std::size_t column_at = column();
      const std::size_t start = word([](char b) { return !is_space(b); });
      if (got < count) {
        if (bad.line == 0 && !number_at(buffer_.data() + start, at_ - start, values[got], reason)) {
          bad = Token{buffer_.substr(start, at_ - start), line_, column_at};
        }
      } else if (extra.line == 0) {
        extra = Token{"", line_, column_at};
      }
      ++got;
    }
    if (got != count) {
      const Token at = got > count ? extra : Token{"", line_, column()};
      refuse(at.line, at.column,
             "frame " + std::to_string(number) + " has " + std::to_string(got) +
                 " values, where the CHANNELS give " + std::to_string(count));
    }
    if (bad.line != 0) refuse(bad.line, bad.column, cli::quoted_start(bad.text) + reason);
    if (more()) step();  // the newline
    return true;
  }

  [[nodiscard]] std::size_t line() const { return line_; }
  [[nodiscard]] std::size_t column() const {
    return static_cast<std::size_t>(base_ + at_ - line_start_) + 1;
  }

  // Skips a UTF-8 byte order mark at the start of the file, which some editors write.
  void skip_byte_order_mark() {
    const char bom[] = "\xEF\xBB\xBF";
    keep_ = 0;  // the bytes stay in the window until they are known to be no mark
    std::size_t i = 0;
    while (i < 3 && more() && buffer_[at_] == bom[i]) ++at_, ++i;
    keep_ = kNone;
    if (i < 3) {
      at_ = 0;
    } else {
      line_start_ = 3;  // so that the first column is 1
    }
  }

  // Whether the text is a number as BVH writes one, which then goes to value; if not, why,
  // after the text in a message (" is not a number").
  static bool number_at(const char* text, std::size_t size, double& value, std::string& reason);

 private:
  // Whether a byte is left to read, reading the next chunk of the file if need be: the bytes
  // from keep_ on stay in the window, those before go.
  bool more() {
    if (at_ < buffer_.size()) return true;
    if (ended_) return false;
    const std::size_t drop = keep_ == kNone ? at_ : keep_;
    buffer_.erase(0, drop);
    base_ += drop;
    at_ -= drop;
    if (keep_ != kNone) keep_ -= drop;
    const char* bytes = nullptr;
    std::size_t size = 0;
    if (!file_.read(bytes, size)) {
      ended_ = true;
      if (file_.past_bound()) {
        refuse(line_, column(),
               "the file goes on past " + std::to_string(kMostBvhBytes) +
                   " bytes, the most that is read of a BVH file: a device or a pipe that does "
                   "not end?");
      }
      if (!file_.error().empty()) refuse(0, 0, file_.error());
      return false;
    }
    buffer_.append(bytes, size);
    return true;
  }

  // Moves past one byte, counting lines; a CR must be followed by LF.
  void step() {
    const char c = buffer_[at_];
    if (c == '\n') {
      ++line_;
      ++at_;
      line_start_ = base_ + at_;
      return;
    }
    if (c == '\r') {
      const std::size_t column_at = column();
      keep_ = at_;  // the CR stays in the window while the byte after it is read
      ++at_;
      const bool lf = more() && buffer_[at_] == '\n';
      keep_ = kNone;
      if (!lf)
        refuse(line_, column_at, "a line that ends in CR alone: lines must end in LF or CR LF");
      return;
    }
    ++at_;
  }

  void skip_space() {
    while (more() && is_space(buffer_[at_])) step();
  }

  // Moves past the bytes that belong, at most kLongestBvhWord of them, which stay in the
  // window; where they start.
  template <typename Belongs>
  std::size_t word(Belongs belongs) {
    const std::size_t line = line_;
    const std::size_t column_at = column();
    keep_ = at_;
    // A chunk's bytes at a time, the window refilled only at its end.
    while (more()) {
      const char* bytes = buffer_.data();
      std::size_t at = at_;
      while (at < buffer_.size() && belongs(bytes[at])) ++at;
      at_ = at;
      if (at_ - keep_ > kLongestBvhWord) {
        refuse(line, column_at,
               "a word of more than " + std::to_string(kLongestBvhWord) +
                   " bytes, which no BVH file holds: " +
                   cli::quoted_start(buffer_.substr(keep_, at_ - keep_)));
      }
      if (at_ < buffer_.size()) break;
    }
    const std::size_t start = keep_;
    keep_ = kNone;
    return start;
  }

  static constexpr std::size_t kNone = ~std::size_t{0};

  stream::InputFile file_;
  std::string buffer_;
  std::uint64_t base_ = 0;  // the file's offset of buffer_[0]
  std::size_t at_ = 0;
  std::size_t keep_ = kNone;  // where the word being read starts in buffer_
  bool ended_ = false;
  std::size_t line_ = 1;
  std::uint64_t line_start_ = 0;  // the file's offset of the line's first byte
};

namespace {

using Lexer = BvhReader::Lexer;

[[noreturn]] void refuse(const Token& at, const std::string& what) {
  refuse(at.line, at.column, what);
}

// A token as a message shows it.
std::string shown(const Token& token) {
  return token.text.empty() ? "the end of the file" : cli::quoted_start(token.text);
}

void expect(Lexer& lexer, const char* word) {
  const Token token = lexer.next();
  if (token.text != word) refuse(token, std::string(word) + " expected, not " + shown(token));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as BVH writers write it: a sign, digits with at most one point, an
// exponent; never a hex number, an infinity or a NaN, which strtod would also take.
bool is_number(const char* text, std::size_t size) {
  std::size_t i = 0;
  if (i < size && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < size && is_digit(text[i])) ++i, ++digits;
  if (i < size && text[i] == '.') {
    ++i;
    while (i < size && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < size && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < size && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < size && is_digit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == size;
}

bool is_number(const std::string& text) { return is_number(text.data(), text.size()); }

double number(const Token& token) {
  double value = 0;
  std::string reason;
  if (!Lexer::number_at(token.text.data(), token.text.size(), value, reason)) {
    refuse(token, shown(token) + reason);
  }
  return value;
}

double next_number(Lexer& lexer) { return number(lexer.next()); }

// The decimal number text (is_number's, not negative) in femtoseconds, rounded to the nearest,
// halves up, exactly as written: so that every frame's time is the same on every system.
// False if it is more than limit.
bool femtoseconds(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
  std::string digits;
  long exponent = 15;  // of the last digit of digits, in powers of ten of a femtosecond
  std::size_t i = text[0] == '+' ? 1 : 0;
  bool point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
    } else {
      digits += text[i];
      if (point) --exponent;
    }
  }
  if (i < text.size()) {
    const bool sign = text[i + 1] == '-' || text[i + 1] == '+';
    long written = 0;
    if (!cli::whole_number(text.substr(sign ? i + 2 : i + 1), 0, 1000, written)) return false;
    exponent += text[i + 1] == '-' ? -written : written;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  bool up = false;  // whether the digits dropped make half a femtosecond or more
  if (exponent < 0) {
    const auto dropped = static_cast<std::size_t>(-exponent);
    if (dropped > digits.size()) {
      digits.clear();
    } else {
      up = digits[digits.size() - dropped] >= '5';
      digits.resize(digits.size() - dropped);
    }
    exponent = 0;
  }
  value = 0;
  for (const char d : digits) {
    if (value > limit / 10) return false;
    value = value * 10 + static_cast<std::uint64_t>(d - '0');
  }
  for (long e = 0; e < exponent && value != 0; ++e) {
    if (value > limit / 10) return false;
    value *= 10;
  }
  if (up) ++value;
  return value <= limit;
}

bool channel_named(const std::string& name, Channel& channel) {
  static const std::pair<const char*, Channel> kNames[] = {
      {"Xposition", Channel::kXposition}, {"Yposition", Channel::kYposition},
      {"Zposition", Channel::kZposition}, {"Xrotation", Channel::kXrotation},
      {"Yrotation", Channel::kYrotation}, {"Zrotation", Channel::kZrotation}};
  for (const auto& named : kNames) {
    if (name == named.first) {
      channel = named.second;
      return true;
    }
  }
  return false;
}

// The name after ROOT or JOINT: the rest of its line, spaces and all, and no brace.
std::string joint_name(Lexer& lexer, const char* what) {
  const Token name = lexer.rest_of_line();
  if (name.text.empty()) refuse(name, std::string(what) + " needs a name");
  const std::size_t brace = name.text.find_first_of("{}");
  if (brace != std::string::npos) {
    refuse(Token{"", name.line, name.column + brace},
           "a brace in a joint's name: the name ends at the end of its line, and the { "
           "goes on the next one");
  }
  return name.text;
}

// The head of a ROOT or JOINT, its name already read: its opening brace, OFFSET and CHANNELS.
// Its index among bvh's joints.
int read_joint_head(Lexer& lexer, Bvh& bvh, std::string name, int parent) {
  BvhJoint joint;
  joint.name = std::move(name);
  joint.parent = parent;
  expect(lexer, "{");
  expect(lexer, "OFFSET");
  for (double& v : joint.offset) v = next_number(lexer);
  expect(lexer, "CHANNELS");
  const Token count = lexer.next();
  long n = 0;
  if (!cli::whole_number(count.text, 0, 6, n)) {
    refuse(count, "the number of CHANNELS must be 0 to 6, not " + shown(count));
  }
  for (long i = 0; i < n; ++i) {
    const Token token = lexer.next();
    Channel channel = Channel::kXposition;
    if (!channel_named(token.text, channel)) {
      refuse(token, shown(token) + " is no channel: CHANNELS " + count.text +
                        " must be followed by " + count.text +
                        " of Xposition, Yposition, Zposition, Xrotation, Yrotation, Zrotation");
    }
    for (const Channel seen : joint.channels) {
      if (seen == channel) refuse(token, token.text + " twice in one joint's CHANNELS");
    }
    joint.channels.push_back(channel);
  }
  joint.first_channel = bvh.channel_count;
  bvh.channel_count += joint.channels.size();
  bvh.joints.push_back(std::move(joint));
  return static_cast<int>(bvh.joints.size()) - 1;
}

// An End Site of the joint parent, "End" already read, to its closing brace.
void read_end_site(Lexer& lexer, Bvh& bvh, int parent) {
  expect(lexer, "Site");
  BvhJoint end;
  end.parent = parent;
  end.first_channel = bvh.channel_count;
  expect(lexer, "{");
  expect(lexer, "OFFSET");
  for (double& v : end.offset) v = next_number(lexer);
  expect(lexer, "}");
  bvh.joints.push_back(std::move(end));
}

// Joints nested deeper than this are no skeleton's.
constexpr std::size_t kDeepest = 256;

// The HIERARCHY: the joints nested in braces, read with a stack of those still open.
void read_hierarchy(Lexer& lexer, Bvh& bvh) {
  expect(lexer, "HIERARCHY");
  expect(lexer, "ROOT");
  std::vector<int> open{read_joint_head(lexer, bvh, joint_name(lexer, "the ROOT"), -1)};
  while (!open.empty()) {
    const Token token = lexer.next();
    if (token.text == "}") {
      open.pop_back();
    } else if (token.text == "JOINT") {
      if (open.size() == kDeepest) refuse(token, "joints nested more than 256 deep");
      open.push_back(read_joint_head(lexer, bvh, joint_name(lexer, "a JOINT"), open.back()));
    } else if (token.text == "End") {
      read_end_site(lexer, bvh, open.back());
    } else {
      refuse(token, "JOINT, End Site or } expected, not " + shown(token));
    }
  }
  const Token motion = lexer.next();
  if (motion.text == "ROOT") refuse(motion, "a second ROOT: only one skeleton a file is read");
  if (motion.text != "MOTION") refuse(motion, "MOTION expected, not " + shown(motion));
}

// The head of the MOTION: Frames: and Frame Time:, up to the line the frames start on.
void read_motion_head(Lexer& lexer, Bvh& bvh) {
  expect(lexer, "Frames:");
  const Token frames = lexer.next();
  long count = 0;
  if (!cli::whole_number(frames.text, 0, 1000000000, count)) {
    refuse(frames, "Frames: must be a whole number from 0 to 1000000000, not " + shown(frames));
  }
  bvh.declared_frames = static_cast<std::uint64_t>(count);
  expect(lexer, "Frame");
  expect(lexer, "Time:");
  const Token time = lexer.next();
  constexpr std::uint64_t kHour = 3600000000000000000ULL;  // in femtoseconds
  if (!is_number(time.text)) refuse(time, shown(time) + " is not a number");
  if (time.text[0] == '-' || !femtoseconds(time.text, kHour, bvh.frame_time_fs) ||
      bvh.frame_time_fs == 0) {
    refuse(time, "the Frame Time must be more than 0 and at most 3600 seconds, not " +
                     cli::quoted_start(time.text));
  }
  const Token after = lexer.rest_of_line();
  if (!after.text.empty()) refuse(after, "the frames start on the line after the Frame Time");
  lexer.skip_line();
}

// The value of a plain decimal, [sign] digits [. digits], when its digits make an integer
// that a double holds exactly and at most 22 of them follow the point: that integer divided
// by a power of ten that a double also holds exactly, one correctly rounded division, which
// is the double nearest the decimal, as strtod gives it. False for any other text, and where
// the processor divides in a wider precision and rounds twice (the x87 of a 32-bit build).
bool plain_decimal(const char* text, std::size_t size, double& value) {
  if (FLT_EVAL_METHOD != 0) return false;
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr std::uint64_t kExact = std::uint64_t{1} << 53U;
  std::size_t i = 0;
  const bool negative = size > 0 && text[0] == '-';
  if (size > 0 && (text[0] == '-' || text[0] == '+')) ++i;
  std::uint64_t digits = 0;
  std::size_t count = 0;
  std::size_t decimals = 0;
  bool point = false;
  for (; i < size; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!is_digit(c) || digits >= kExact / 10) return false;
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    ++count;
    if (point) ++decimals;
  }
  if (count == 0 || decimals >= sizeof kPowers / sizeof kPowers[0]) return false;
  value = static_cast<double>(digits) / kPowers[decimals];
  if (negative) value = -value;
  return true;
}

// A refusal as the reader's error: "line L, column C: what", or what alone for a file that
// cannot be read at all.
std::string error_of(const Refusal& refusal) {
  if (refusal.line == 0) return refusal.what;
  return "line " + std::to_string(refusal.line) + ", column " + std::to_string(refusal.column) +
         ": " + refusal.what;
}

}  // namespace

bool BvhReader::Lexer::number_at(const char* text, std::size_t size, double& value,
                                 std::string& reason) {
  if (plain_decimal(text, size, value)) return true;
  if (!is_number(text, size)) {
    reason = " is not a number";
    return false;
  }
  // Any other number as strtod reads it: beyond the largest double it is refused, below the
  // smallest it is the nearest, 0 or subnormal.
  errno = 0;
  value = std::strtod(std::string(text, size).c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) {
    reason = " is out of range";
    return false;
  }
  return true;
}

BvhReader::BvhReader() = default;

BvhReader::~BvhReader() = default;

bool BvhReader::open(const char* path, Bvh& bvh, std::string& error) {
  error.clear();
  lexer_ = std::make_unique<Lexer>();
  Bvh read;
  try {
    lexer_->open(path);
    read_hierarchy(*lexer_, read);
    read_motion_head(*lexer_, read);
  } catch (const Refusal& refusal) {
    error = error_of(refusal);
    return false;
  }
  bvh = std::move(read);
  bvh_ = &bvh;
  values_.assign(bvh.channel_count, 0);
  return true;
}

bool BvhReader::next(std::string& error) {
  error.clear();
  try {
    if (lexer_->frame(bvh_->channel_count, values_.data(), frames_ + 1, frame_line_)) {
      ++frames_;
      return true;
    }
    if (frames_ == 0) {
      refuse(
          lexer_->line(), lexer_->column(),
          "the file holds no frame (Frames: gives " + std::to_string(bvh_->declared_frames) + ")");
    }
  } catch (const Refusal& refusal) {
    error = error_of(refusal);
  }
  return false;
}

const double* BvhReader::values() const { return values_.data(); }

std::uint64_t BvhReader::frames() const { return frames_; }

std::size_t BvhReader::frame_line() const { return frame_line_; }

}  // namespace convert
