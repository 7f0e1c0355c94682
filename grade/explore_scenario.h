// A scenario of --explore: one connection's phases of faults, in the player's scenario
// language, with what a scenario file cannot hold (the count, the pacing, the source, the
// player's seed) beside it. It is written as the file joint_player --scenario reads, its
// first line a comment that gives the rest ("# case NAME count 5 push 120 seed 3 frames
// F.txt"), and read back from such a file as a saved case. The rules it keeps make its
// outcome a function of the scenario alone, never of the client's pace.
#ifndef GRADE_EXPLORE_SCENARIO_H
#define GRADE_EXPLORE_SCENARIO_H

#include <cstddef>
#include <string>
#include <vector>

namespace grade {

// The faults a scenario of --explore holds, in the player's table order.
enum class FaultKind { kSlice, kLatency, kLimit, kReset, kCorrupt, kStall, kBandwidth };

struct ScenarioFault {
  FaultKind kind = FaultKind::kSlice;
  long value = 0;  // slice N, latency MS, limit-bytes N, reset-after N, corrupt-every N,
                   // stall-after N, bandwidth BYTES_PER_S
  long vary = 0;   // slice V, latency JITTER
};

// The faults that hold from frame `from` of the connection on.
struct ScenarioPhase {
  long from = 0;
  std::vector<ScenarioFault> faults;  // in the order of FaultKind, each kind once
};

enum class SourceKind { kCircle, kMotion, kFrames };

struct ExploreScenario {
  std::string name;  // a saved case's id is saved.NAME
  long count = 1;    // the frames the client asks for
  long push_hz = 0;  // 0: each frame asked for
  long seed = 0;     // the player's, for the random pieces and holds
  SourceKind source = SourceKind::kCircle;
  std::string motion;       // with kMotion
  std::string frames;       // with kFrames: its file's text, a frame a line, played in a loop
  std::string frames_file;  // and the file's name, as the "# case" line gives it
  std::vector<ScenarioPhase> phases;  // the first from 0

  // Whether the player needs its --seed: some fault leaves a choice to chance.
  [[nodiscard]] bool random() const;
  // The faults in all the phases.
  [[nodiscard]] std::size_t fault_count() const;
};

// What the scenarios of a run must keep to, from its options and its system.
struct ScenarioRules {
  double timeout_seconds = 2;  // --client-timeout
  double limit_seconds = 15;   // --limit
  bool windows = false;        // the Windows build (and so Wine): no reset beside a latency
};

// "" if s keeps to rules, else the first rule it breaks: nothing in it makes the outcome
// depend on the client's pace, and nothing follows the end of its connection.
std::string broken_rule(const ExploreScenario& s, const ScenarioRules& rules);

// The seconds a run of s takes at least: its holds, its pushes, its paced bytes and a stall's
// wait for the client's timeout.
double expected_seconds(const ExploreScenario& s, double timeout_seconds);

// A fault as a scenario writes it: "slice 40:12", "limit-bytes 500".
std::string fault_text(const ScenarioFault& fault);
// A phase's faults as a step writes them, "none" for no fault.
std::string phase_text(const ScenarioPhase& phase);

// The scenario file: its "# case" line, then a step a phase.
std::string scenario_file(const ExploreScenario& s);
// The steps alone, "; " between them, for a report's one line.
std::string steps_text(const ExploreScenario& s);
// The player's arguments for s, after its port: the scenario file, the source (the file of
// frames, if any, at frames_path), the pacing and the seed.
std::vector<std::string> player_arguments(const ExploreScenario& s,
                                          const std::string& scenario_path,
                                          const std::string& frames_path);

// The folder of the file at path, ending in its separator; "" for one in the current folder.
std::string folder_of(const std::string& path);

// The most a saved case's files may hold.
constexpr std::size_t kMostTextBytes = std::size_t{1} << 20U;

// Reads the file at path whole into text, up to kMostTextBytes; false with the reason if it
// cannot.
bool read_text_file(const std::string& path, std::string& text, std::string& error);

// Reads a saved scenario file's text into s; folder is where it lies, for its file of frames.
// False with error (its line, and why) when it is not one that --explore could have written.
bool read_saved_scenario(const std::string& text, const std::string& folder, ExploreScenario& s,
                         std::string& error);

}  // namespace grade

#endif
