// The faults on demand, each one entry of one table: its option, the range of its value, its
// help and manual lines (the manual page is made from --help), its place in the departure
// line, and its recipe, which makes its effect on each connection (fault.h). Adding a fault is
// adding an entry here, with its classes beside it in fault_table.cpp, and its tests.
#ifndef PLAYER_FAULT_TABLE_H
#define PLAYER_FAULT_TABLE_H

#include <memory>
#include <string>
#include <vector>

#include "fault.h"
#include "option_table.h"

namespace player {

struct FaultEntry {
  const char* name;
  std::vector<HelpForm> forms;
  double low;  // the range of its number
  double high;
  int departure_place;  // where its part stands in the departure line, lowest first
  // Its settings from the option's value, or the end of the run naming the option.
  std::shared_ptr<const FaultRecipe> (*parse)(const FaultEntry& entry, const std::string& value);
};

// Every fault, in the order of --help.
const std::vector<FaultEntry>& fault_table();

}  // namespace player

#endif
