#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arguments.h"

namespace cli {

namespace {

// The program whose command line is read: its name is the first word of its refusals.
const Program* program = nullptr;

const char* program_name() { return program != nullptr ? program->name : ""; }

// Whether a refusal is caught by refusal_of, rather than ending the run.
bool catching = false;

// A refusal caught, with its message.
struct Refused {
  std::string message;
};

// One form's rows of --help: the option and its argument, its lines beside or below them.
std::string help_rows(const OptionHelp& option, const HelpForm& form, std::size_t column) {
  const std::string argument = form.argument[0] != '\0' ? std::string(" ") + form.argument : "";
  std::string left = "  ";
  if (!option.other.empty()) left += option.other + argument + ", ";
  left += option.name + argument;
  std::string lines = form.lines;
  if (const std::size_t at = lines.find("{range}"); at != std::string::npos) {
    lines.replace(at, 7, Value("", option.low, option.high, "").range());
  }
  // Two spaces at least tell the option from its lines, as the manual page reads them.
  const std::string indent(column, ' ');
  std::string rows = left.size() + 2 <= column ? left + std::string(column - left.size(), ' ')
                                               : left + "\n" + indent;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    if (at > 0) rows += indent;
    rows += lines.substr(at, end - at + 1);
    at = end + 1;
  }
  return rows;
}

// Writes text to standard output and ends the run: status 0, or status_if_lost with
// "PROGRAM: cannot write the output: REASON" when it could not be written.
[[noreturn]] void show(const std::string& text, int status_if_lost) {
  errno = 0;
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (!written && status_if_lost != 0) {
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", program_name(), std::strerror(error));
    std::exit(status_if_lost);
  }
  std::exit(0);
}

}  // namespace

std::string Value::range() const { return number_text(low_) + " to " + number_text(high_); }

long Value::whole() const {
  long value = 0;
  if (!whole_number(text_, static_cast<long>(low_), static_cast<long>(high_), value)) {
    refuse("a whole number from " + range());
  }
  return value;
}

double Value::number() const {
  double value = 0;
  if (!decimal_number(text_, low_, high_, value)) refuse("a number from " + range());
  return value;
}

int Value::milliseconds() const { return static_cast<int>(std::ceil(number() * 1000)); }

const std::string& Value::file_name() const {
  if (text_.empty()) bad_argument(name_ + " needs a file name, not ''");
  return text_;
}

void Value::refuse(const std::string& what) const {
  bad_argument(name_ + " must be " + what + ", not " + quoted(text_));
}

std::string help_text(const Help& help, const std::vector<OptionHelp>& options) {
  std::string text = help.before;
  for (std::size_t group = 0; group < help.groups.size(); ++group) {
    text += "\n" + help.groups[group].heading;
    for (const OptionHelp& option : options) {
      if (option.group != static_cast<int>(group)) continue;
      for (const HelpForm& form : option.forms) text += help_rows(option, form, help.column);
    }
    text += help.groups[group].note;
  }
  return text + "\n" + help.after;
}

void bad_argument(const std::string& message) {
  if (catching) throw Refused{message};
  std::fprintf(stderr, "%s: %s (see --help)\n", program_name(), message.c_str());
  std::exit(2);
}

std::string refusal_of(const std::function<void()>& check) {
  catching = true;
  std::string message;
  try {
    check();
  } catch (const Refused& refused) {
    message = refused.message;
  }
  catching = false;
  return message;
}

namespace parsing {

void begin(const Program& named) { program = &named; }

bool is_option(const std::string& arg, bool number_next) {
  if (arg.empty() || arg[0] != '-') return false;
  return !(number_next && arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9');
}

// The program's note after a refusal of what it cannot take, or nothing.
std::string unknown_note() {
  return program->unknown_note != nullptr ? std::string("; ") + program->unknown_note : "";
}

void unknown(const std::string& arg) {
  bad_argument("unknown option " + quoted(arg) + unknown_note());
}

void too_many(const std::string& arg) {
  bad_argument("too many arguments: " + quoted(arg) + unknown_note());
}

void missing_value(const std::string& arg) { bad_argument(arg + " needs a value"); }

void show_help() { show(program->usage(), program->output_lost); }

void show_version() {
  show(std::string(program->name) + " " + program->version + "\n", program->output_lost);
}

}  // namespace parsing

}  // namespace cli
