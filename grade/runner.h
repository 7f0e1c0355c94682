// One case run from start to end: its stream served on a loopback port of its own, the client
// run once against it, and the verdict.
#ifndef GRADE_RUNNER_H
#define GRADE_RUNNER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "expectation.h"
#include "finding.h"
#include "process.h"
#include "verdict.h"

namespace grade {

// What every case of a run shares.
struct RunSettings {
  std::string player;                // the joint_player to serve with
  std::vector<std::string> command;  // the client's, placeholders still in it
  Grading grading;
  std::string edges_file;  // the edges case's frames, as the player reads them
  std::vector<std::shared_ptr<const SentFrame>> edges;   // the same frames
  std::vector<std::shared_ptr<const SentFrame>> circle;  // every frame of the circle, made once
};

// One case as it is served: the player's arguments for its source, pacing and faults (none
// where the port refuses), and what its client must do.
struct Served {
  bool refused = false;  // no player: a port bound but not listening
  std::vector<std::string> player_args;
  bool pushed = false;
  Expectation expected;
};

// The battery's case c as it is served.
Served served_of(const Case& c, const RunSettings& settings);

struct CaseResult {
  bool judged = false;       // it ran to its end and has its verdict
  bool interrupted = false;  // a stop request ended it first, or came before it started
  std::string expected;      // what passes, in a few words
  Verdict verdict;
  ClientRun run;
  double case_seconds = 0;          // the whole case: its player's start to its end
  double player_start_seconds = 0;  // of which its player's start, to its "listening on" line
  double after_exit_seconds = 0;    // from the client's end to the case's
  long long client_end_us = 0;      // when the client ended, in microseconds of the steady clock
  std::shared_ptr<const Finding> finding;  // what --explore found, for its rows
};

// Runs a case served as served says, as settings say; started is called once its client has
// started or could not be (as run_client calls it), or once the case has ended without trying.
CaseResult run_served(const Served& served, const RunSettings& settings,
                      const std::function<void(const ClientRun&)>& started);

// The same for the battery's case c.
CaseResult run_case(const Case& c, const RunSettings& settings,
                    const std::function<void(const ClientRun&)>& started);

}  // namespace grade

#endif
