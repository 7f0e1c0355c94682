// The faults on demand, each one entry of one table: its option, the range of its value, its
// help and manual lines (the manual page is made from --help), what its number counts, and its
// recipe, which makes its effect on each connection (fault.h). The table's order is the order
// of --help and of the faults' parts in the departure line. Adding a fault is adding an entry
// here, with its class beside it in fault_table.cpp, its row in docs/protocol.md's table of
// faults and its tests.
#ifndef PLAYER_FAULT_TABLE_H
#define PLAYER_FAULT_TABLE_H

#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "fault.h"

namespace player {

// What a fault's number counts from its phase's start: the source's frames, or the bytes on
// the wire (frames sent again among them); nothing, for a fault that acts on each frame or on
// time.
enum class Counts { kNothing, kFrames, kBytes };

struct FaultEntry {
  const char* name;
  std::vector<cli::HelpForm> forms;
  double low;  // the range of its number
  double high;
  Counts counts;
  // Its settings from the option's value, or the end of the run naming the option.
  std::shared_ptr<const FaultRecipe> (*parse)(const FaultEntry& entry, const std::string& value);
};

// Every fault, in the order of --help.
const std::vector<FaultEntry>& fault_table();

}  // namespace player

#endif
