// joint_player's options, each one entry of one table: its name, the forms --help shows with
// their lines, its group, the range of its number and where its value goes. The usage text,
// the parser and the tests all read the table, so an option cannot be listed without being
// read, nor read without being listed. The faults' own entries come from fault_table.h.
#ifndef PLAYER_OPTION_TABLE_H
#define PLAYER_OPTION_TABLE_H

#include <string>
#include <vector>

namespace player {

struct PlayerOptions;

// One form of an option as --help shows it: its argument ("" for a flag) and its lines, each
// ending in '\n'; the first stands beside the option when both fit before column 20.
struct HelpForm {
  const char* argument;
  const char* lines;
};

// Where an option stands in --help; each group has its heading and its note.
enum class OptionGroup { kServing, kSource, kPacing, kFaults, kInformation };

// The options read so far, and which were given of those that only mean something beside
// another one.
struct OptionsRead {
  PlayerOptions& options;
  bool motion_given = false;
  bool speed_given = false;
  std::string fault_given;  // the first fault option given, for a refusal beside --scenario
};

struct Option {
  const char* name;
  std::vector<HelpForm> forms;  // the first names the argument it takes
  OptionGroup group;
  double low = 0;  // the range of its number, where it takes one
  double high = 0;
  // Takes its value (empty for a flag) into read, or ends the run naming the option.
  void (*apply)(const Option& option, const std::string& value, OptionsRead& read) = nullptr;
  int fault = -1;  // its entry in the fault table, for a fault

  [[nodiscard]] bool takes_value() const { return forms.front().argument[0] != '\0'; }
};

// Every option of joint_player, in the order of --help, the faults' among them.
const std::vector<Option>& option_table();

// The --help text, made from the table.
std::string usage_text();

}  // namespace player

#endif
