// joint_player's options, each one row of one table (command_line.h): its name, the forms
// --help shows with their lines, its range, what it sets, and its group. The faults' own
// rows come from fault_table.h.
#ifndef PLAYER_OPTION_TABLE_H
#define PLAYER_OPTION_TABLE_H

#include <string>
#include <vector>

#include "command_line.h"

namespace player {

struct PlayerOptions;

using HelpForm = cli::HelpForm;

// Where an option stands in --help; each group has its heading and its note.
enum OptionGroup { kServing, kSource, kPacing, kFaults, kInformation };

// The options read so far, and which were given of those that only mean something beside
// another one.
struct OptionsRead {
  PlayerOptions& options;
  bool motion_given = false;
  bool speed_given = false;
  std::string fault_given;  // the first fault option given, for a refusal beside --scenario
};

using Option = cli::Option<OptionsRead>;

// Every option of joint_player, in the order of --help, the faults' among them.
const std::vector<Option>& option_table();

// The --help text, made from the table.
std::string usage_text();

}  // namespace player

#endif
