// What a client must do for a scenario of --explore, from the scenario alone, by the rules
// the battery's cases keep: the frames that come whole and their bytes (a reset waits until
// the frames before it are delivered, so they all come), which of them are damaged, and
// whether the stream ends before the count.
#ifndef GRADE_EXPLORE_EXPECTATION_H
#define GRADE_EXPLORE_EXPECTATION_H

#include "expectation.h"
#include "explore_scenario.h"

namespace grade {

// The expectation of s, which keeps to the rules (broken_rule gives "").
Expectation expectation_of(const ExploreScenario& s);

}  // namespace grade

#endif
