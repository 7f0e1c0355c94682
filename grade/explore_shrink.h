// The shrinking of a scenario that fails: the scenarios one step simpler than it, which the
// search runs in their order and keeps the first of that fails the same way.
#ifndef GRADE_EXPLORE_SHRINK_H
#define GRADE_EXPLORE_SHRINK_H

#include <vector>

#include "explore_scenario.h"

namespace grade {

// The scenarios one step simpler than s that keep to rules, the boldest first: a phase
// fewer, a fault fewer, the source toward the circle, asked for instead of pushed, fewer
// frames, then each value toward its simplest (the slice toward 336, a latency toward 0, a
// cut toward a frame's end, a phase toward the start), and the seed toward 0. Each is
// simpler by a measure that never grows, so that taking one after another ends.
std::vector<ExploreScenario> simpler_scenarios(const ExploreScenario& s,
                                               const ScenarioRules& rules);

}  // namespace grade

#endif
