// The one option system of every program but joint_server: each option one row of its
// program's table (its name, the argument and lines --help shows, the range of its number,
// what it sets), one parser that reads the table, one wording for every refusal, and one
// renderer of --help, from which the manual pages are made. An option cannot be listed
// without being read, nor read with another range than its help gives.
#ifndef CLI_COMMAND_LINE_H
#define CLI_COMMAND_LINE_H

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// One form of an option as --help shows it: its argument ("" for a flag) and its lines, each
// ending in '\n'; "{range}" in them stands for the option's range, "LOW to HIGH".
struct HelpForm {
  const char* argument;
  const char* lines;
};

// The text given to an option or in an operand's place, with what a refusal of it names: every
// refusal reads "NAME must be WHAT, not 'TEXT'".
class Value {
 public:
  Value(std::string name, double low, double high, std::string text)
      : name_(std::move(name)), low_(low), high_(high), text_(std::move(text)) {}

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::string& text() const { return text_; }
  // "LOW to HIGH", as the help and the refusals give the range.
  [[nodiscard]] std::string range() const;
  // Decimal digits alone, in the range.
  [[nodiscard]] long whole() const;
  // Digits with at most one point between them, in the range.
  [[nodiscard]] double number() const;
  // Seconds as number() reads them, in whole milliseconds, none lost to rounding down.
  [[nodiscard]] int milliseconds() const;
  // Any text but the empty one.
  [[nodiscard]] const std::string& file_name() const;
  // Ends the run: "NAME must be WHAT, not 'TEXT'".
  [[noreturn]] void refuse(const std::string& what) const;

 private:
  std::string name_;
  double low_;
  double high_;
  std::string text_;
};

// One option of a program whose settings are a Settings.
template <typename Settings>
struct Option {
  const char* name;
  std::vector<HelpForm> forms;  // the first names the argument it takes
  double low;                   // the range of its number, where it takes one
  double high;
  // Takes the value into settings, or ends the run through Value's refusals.
  void (*set)(Settings& settings, const Value& value);
  int group = 0;                // the group of --help it stands in
  const char* other = nullptr;  // a second name, such as "-o", shown before name

  [[nodiscard]] bool takes_value() const { return forms.front().argument[0] != '\0'; }
};

// An argument in a place of its own (HOST, then PORT), taken in order.
template <typename Settings>
struct Operand {
  const char* name;  // what its refusals call it ("the port")
  double low;        // the range of its number, where it is one
  double high;
  void (*set)(Settings& settings, const Value& value);
};

// Where the options stand in --help: a heading before a group's options, a note after them.
struct HelpGroup {
  std::string heading;
  std::string note;
};

// What a program's --help says besides its options, and how its lines stand.
struct Help {
  std::string before;  // the usage lines and the summary, each line ending in '\n'
  std::vector<HelpGroup> groups;
  std::string after;   // the paragraphs after a blank line, up to the exit statuses
  std::size_t column;  // where the options' lines start
};

// A program's command line: its name, the first word of its refusals, and what it takes
// beside options.
struct Program {
  const char* name;
  const char* version;     // what --version shows after the name
  std::string (*usage)();  // what --help shows
  int output_lost = 0;     // the status when --help or --version cannot be written; 0: none
  // Whatever follows "--" is a command of its own, for programs that run one.
  bool command_after_dashes = false;
  // Said after a refusal of an unknown option or of one argument too many.
  const char* unknown_note = nullptr;
};

// The option as --help lists it, and what the parser reads of it, whatever it sets.
struct OptionHelp {
  std::string name;
  std::string other;
  std::vector<HelpForm> forms;
  double low;
  double high;
  int group;
};

// The --help text of help with the options in their groups, in their order.
std::string help_text(const Help& help, const std::vector<OptionHelp>& options);

// The table's rows as --help lists them, whatever they set.
template <typename Settings>
std::vector<OptionHelp> option_help(const std::vector<Option<Settings>>& table) {
  std::vector<OptionHelp> options;
  options.reserve(table.size());
  for (const Option<Settings>& o : table) {
    options.push_back({o.name, o.other != nullptr ? o.other : "", o.forms, o.low, o.high, o.group});
  }
  return options;
}

// Ends the run with status 2 and "PROGRAM: message (see --help)", or, inside refusal_of,
// with message alone to its caller.
[[noreturn]] void bad_argument(const std::string& message);

// Runs check, in which a refusal is its message instead of the end of the run, for a value
// read from elsewhere than the command line (a scenario file): "" if nothing was refused.
std::string refusal_of(const std::function<void()>& check);

// The parser's steps that do not depend on the settings.
namespace parsing {
// Names the program in the refusals to come.
void begin(const Program& named);
// Whether arg stands for an option: whatever starts with '-', but a negative number where
// the operand in its place is a number, which its range then refuses.
bool is_option(const std::string& arg, bool number_next);
// The refusals of an option no row names, of an argument past the operands, and of an option
// given last without its value.
[[noreturn]] void unknown(const std::string& arg);
[[noreturn]] void too_many(const std::string& arg);
[[noreturn]] void missing_value(const std::string& arg);
// The program's --help and --version texts, shown.
[[noreturn]] void show_help();
[[noreturn]] void show_version();
}  // namespace parsing

// --help and --version, the same rows in every program: each shows its text and ends the run
// at once, whatever follows it.
template <typename Settings>
void show_help(Settings& /*settings*/, const Value& /*value*/) {
  parsing::show_help();
}
template <typename Settings>
void show_version(Settings& /*settings*/, const Value& /*value*/) {
  parsing::show_version();
}
template <typename Settings>
Option<Settings> help_option(int group = 0) {
  return {"--help", {{"", "show this text\n"}}, 0, 0, show_help<Settings>, group};
}
template <typename Settings>
Option<Settings> version_option(int group = 0) {
  return {"--version", {{"", "show the version\n"}}, 0, 0, show_version<Settings>, group};
}

// Reads argv into settings through table and operands, exactly as they name them: no
// abbreviation, no "--option=value", no bundled short options. Returns what follows "--"
// for a program that runs a command.
template <typename Settings>
std::vector<std::string> read(const Program& program, const std::vector<Option<Settings>>& table,
                              const std::vector<Operand<Settings>>& operands, int argc, char** argv,
                              Settings& settings) {
  parsing::begin(program);
  std::vector<std::string> command;
  std::size_t operand = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (program.command_after_dashes && arg == "--") {
      command.assign(argv + i + 1, argv + argc);
      break;
    }
    const Option<Settings>* option = nullptr;
    for (const Option<Settings>& o : table) {
      if (arg == o.name || (o.other != nullptr && arg == o.other)) option = &o;
    }
    if (option != nullptr) {
      std::string value;
      if (option->takes_value()) {
        if (i + 1 >= argc) parsing::missing_value(arg);
        value = argv[++i];
      }
      option->set(settings, Value(arg, option->low, option->high, value));
    } else if (parsing::is_option(arg, operand < operands.size() &&
                                           operands[operand].low < operands[operand].high)) {
      parsing::unknown(arg);
    } else if (operand < operands.size()) {
      const Operand<Settings>& place = operands[operand++];
      place.set(settings, Value(place.name, place.low, place.high, arg));
    } else {
      parsing::too_many(arg);
    }
  }
  return command;
}

}  // namespace cli

#endif
