// The scenarios --explore draws: run i of a seed is a function of the seed and i alone, so a
// search repeats whatever --jobs or --time, and a failure is found again by its run's number.
#ifndef GRADE_EXPLORE_DRAW_H
#define GRADE_EXPLORE_DRAW_H

#include <cstdint>

#include "explore_scenario.h"

namespace grade {

// Run `run` of the search from seed: one to four phases at drawn frames, each with drawn
// faults, the last perhaps ending the stream, pulled or pushed, a drawn count and source. It
// keeps to rules, and favours runs that take little time.
ExploreScenario draw_scenario(std::uint64_t seed, long run, const ScenarioRules& rules);

}  // namespace grade

#endif
