// The files --explore leaves for each failure it found: the scenario, which joint_player
// --scenario replays and joint_grade --case-file runs as a case, its file of frames if its
// source is one, and a script of the commands that replay it.
#ifndef GRADE_EXPLORE_FILES_H
#define GRADE_EXPLORE_FILES_H

#include <string>
#include <vector>

#include "explore_scenario.h"

namespace grade {

// Where a failure's files go, and what the script runs.
struct ReplayCommands {
  std::string player;                // the player that served the run
  std::vector<std::string> command;  // the client's, placeholders still in it
  std::string timeout_text;          // {timeout}
  std::string folder;                // where the client ran, ending in its separator
};

// The names of failure number n's files.
std::string failure_name(long n);  // "failure-3"

// The script that replays s, whose scenario is the file scenario_name beside it (and its
// frames s.frames_file): the player on a port of its own, read from its "listening on" line,
// then the client once against it, from the folder it ran in; its exit status the client's.
std::string replay_script(const ExploreScenario& s, const std::string& scenario_name,
                          const ReplayCommands& commands);

// Writes failure n's files into folder (ending in its separator): its scenario with comments
// (the lines after its "# case" line), its frames and its script. "" when all are written,
// else why not; paths gets their paths, the scenario's first.
std::string write_failure_files(const std::string& folder, long n, ExploreScenario s,
                                const std::string& comments, const ReplayCommands& commands,
                                std::vector<std::string>& paths);

}  // namespace grade

#endif
