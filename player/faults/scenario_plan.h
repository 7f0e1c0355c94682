// A scenario file made into the run's fault plan, through the fault table that reads the
// command line too: the same names, without their dashes, the same values and ranges.
#ifndef PLAYER_SCENARIO_PLAN_H
#define PLAYER_SCENARIO_PLAN_H

#include <string>

#include "fault_set.h"

namespace player {

// Reads the scenario at path into plan's phases, for every connection and for the clients
// with rules of their own; false if it cannot be read, and error says why: "line N: reason".
bool load_scenario_plan(const std::string& path, FaultPlan& plan, std::string& error);

}  // namespace player

#endif
