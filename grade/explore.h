// joint_grade --explore: runs drawn scenarios against the client, then for each distinct
// failure (one kind of first difference) runs it again to tell a flaky one, shrinks it to the
// smallest scenario that still fails the same way, and leaves its files and its report row.
#ifndef GRADE_EXPLORE_H
#define GRADE_EXPLORE_H

#include "explore_scenario.h"
#include "options.h"
#include "runner.h"

namespace grade {

// The rules of the scenarios options and this system allow.
ScenarioRules scenario_rules(const GradeOptions& options);

// One run of s as settings say, its scenario and frames in temporary files for its player.
CaseResult run_scenario(const ExploreScenario& s, const RunSettings& settings,
                        const std::function<void(const ClientRun&)>& started);

// The search as options say, from its first run to its reports: the exit status.
int explore(const GradeOptions& options, const RunSettings& settings);

// The scenarios of --explore --list: each run's, one a line, from run 0 to the runs asked for.
void list_scenarios(const GradeOptions& options);

}  // namespace grade

#endif
