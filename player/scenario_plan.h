// A scenario file made into the run's fault plan, through the fault table that reads the
// command line too: the same names, without their dashes, the same values and ranges.
#ifndef PLAYER_SCENARIO_PLAN_H
#define PLAYER_SCENARIO_PLAN_H

#include <string>

#include "fault_set.h"

namespace player {

// Reads the scenario at path into plan's phases, for every connection and for the clients
// with rules of their own; a scenario that cannot be read ends the run with status 2 and
// "--scenario PATH: line N: reason".
void load_scenario_plan(const std::string& path, FaultPlan& plan);

}  // namespace player

#endif
