// The BVH reader: a small recursive descent over the HIERARCHY, then the MOTION's frames line
// by line, one frame a line as the format has it. Every refusal names the line and column
// where the file stops being BVH, so that a user can find the fault in an editor.
#include "bvh.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "arguments.h"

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

// Reads tokens: a brace alone, or a run of bytes that are neither space nor brace.
class Lexer {
 public:
  explicit Lexer(const std::string& text) : text_(text) {}

  Token next() {
    while (at_ < text_.size() && is_space(text_[at_])) advance();
    Token token{"", line_, column_};
    if (at_ >= text_.size()) return token;
    if (text_[at_] == '{' || text_[at_] == '}') {
      token.text = text_.substr(at_, 1);
      advance();
      return token;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != '{' && text_[at_] != '}') {
      advance();
    }
    token.text = text_.substr(start, at_ - start);
    return token;
  }

  // The rest of the current line, without the spaces around it: a joint's name, which may
  // hold spaces ("Bip01 L Thigh").
  Token rest_of_line() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) advance();
    Token token{"", line_, column_};
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') advance();
    std::size_t end = at_;
    while (end > start && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
    token.text = text_.substr(start, end - start);
    return token;
  }

  // The next line's tokens, from the one after the current position; false at the file's end.
  bool next_line(std::vector<Token>& tokens, std::size_t& line, std::size_t& end_column) {
    tokens.clear();
    if (at_ >= text_.size()) return false;
    line = line_;
    while (at_ < text_.size() && text_[at_] != '\n') {
      if (is_space(text_[at_])) {
        advance();
        continue;
      }
      Token token{"", line_, column_};
      const std::size_t start = at_;
      while (at_ < text_.size() && !is_space(text_[at_])) advance();
      token.text = text_.substr(start, at_ - start);
      tokens.push_back(std::move(token));
    }
    end_column = column_;
    if (at_ < text_.size()) advance();  // the newline
    return true;
  }

  // Moves to the start of the next line.
  void skip_line() {
    while (at_ < text_.size() && text_[at_] != '\n') advance();
    if (at_ < text_.size()) advance();
  }

  [[nodiscard]] std::size_t line() const { return line_; }
  [[nodiscard]] std::size_t column() const { return column_; }

 private:
  void advance() {
    if (text_[at_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++at_;
  }

  const std::string& text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
};

[[noreturn]] void refuse(const Token& at, const std::string& what) {
  throw Refusal{at.line, at.column, what};
}

// A token as a message shows it.
std::string shown(const Token& token) {
  return token.text.empty() ? "the end of the file" : cli::quoted(token.text);
}

void expect(Lexer& lexer, const char* word) {
  const Token token = lexer.next();
  if (token.text != word) refuse(token, std::string(word) + " expected, not " + shown(token));
}

// A decimal number as BVH writers write it: a sign, digits with at most one point, an
// exponent; never a hex number, an infinity or a NaN, which strtod would also take.
bool is_number(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

double number(const Token& token) {
  if (!is_number(token.text)) refuse(token, shown(token) + " is not a number");
  errno = 0;
  const double value = std::strtod(token.text.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) refuse(token, shown(token) + " is out of range");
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

void read_motion(Lexer& lexer, Bvh& bvh) {
  expect(lexer, "Frames:");
  const Token frames = lexer.next();
  long count = 0;
  if (!cli::whole_number(frames.text, 1, 100000000, count)) {
    refuse(frames, "Frames: must be a whole number from 1 to 100000000, not " + shown(frames));
  }
  expect(lexer, "Frame");
  expect(lexer, "Time:");
  const Token time = lexer.next();
  constexpr std::uint64_t kHour = 3600000000000000000ULL;  // in femtoseconds
  if (!is_number(time.text)) refuse(time, shown(time) + " is not a number");
  if (time.text[0] == '-' || !femtoseconds(time.text, kHour, bvh.frame_time_fs) ||
      bvh.frame_time_fs == 0) {
    refuse(time, "the Frame Time must be more than 0 and at most 3600 seconds, not " + time.text);
  }
  const Token after = lexer.rest_of_line();
  if (!after.text.empty()) refuse(after, "the frames start on the line after the Frame Time");
  lexer.skip_line();

  bvh.frame_count = static_cast<std::size_t>(count);
  std::vector<Token> tokens;
  std::size_t line = 0;
  std::size_t end = 0;
  std::size_t frame = 0;
  while (lexer.next_line(tokens, line, end)) {
    if (tokens.empty()) continue;  // blank lines are no frames
    if (frame == bvh.frame_count) {
      refuse(tokens.front(), "more frames than the " + frames.text + " that Frames: gives");
    }
    ++frame;
    if (tokens.size() != bvh.channel_count) {
      const Token at =
          tokens.size() > bvh.channel_count ? tokens[bvh.channel_count] : Token{"", line, end};
      refuse(at, "frame " + std::to_string(frame) + " has " + std::to_string(tokens.size()) +
                     " values, where the CHANNELS give " + std::to_string(bvh.channel_count));
    }
    for (const Token& token : tokens) bvh.values.push_back(number(token));
  }
  if (frame < bvh.frame_count) {
    refuse(Token{"", lexer.line(), lexer.column()}, "the file ends after " + std::to_string(frame) +
                                                        " of the " + frames.text +
                                                        " frames that Frames: gives");
  }
}

}  // namespace

bool parse_bvh(const std::string& text, Bvh& bvh, std::string& error) {
  Bvh read;
  Lexer lexer(text);
  try {
    read_hierarchy(lexer, read);
    read_motion(lexer, read);
  } catch (const Refusal& refusal) {
    error = "line " + std::to_string(refusal.line) + ", column " + std::to_string(refusal.column) +
            ": " + refusal.what;
    return false;
  }
  bvh = std::move(read);
  return true;
}

}  // namespace convert
