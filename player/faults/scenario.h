// A scenario: which faults hold on a connection from which of its frames on, for every
// connection or for the K-th client to connect, read from a small text file before anything
// is served. docs/scenarios.md gives its grammar; the faults' names and values are the
// command line's, checked by the faults' own table through a FaultWords.
#ifndef PLAYER_SCENARIO_H
#define PLAYER_SCENARIO_H

#include <cstdint>
#include <string>
#include <vector>

namespace player {

// One fault of a step as written: its name without the dashes, and its value ("" for a fault
// that takes none).
struct FaultWord {
  std::string name;
  std::string value;
};

// What the reader needs to know of the faults, from the one table that the command line
// reads them with too.
class FaultWords {
 public:
  FaultWords() = default;
  virtual ~FaultWords() = default;
  FaultWords(const FaultWords&) = delete;
  FaultWords& operator=(const FaultWords&) = delete;

  // Whether name is a fault; if so, takes_value says whether a value follows it.
  virtual bool find(const std::string& name, bool& takes_value) const = 0;
  // "" if value is one the fault name takes, else why not, as the command line words it.
  [[nodiscard]] virtual std::string check(const std::string& name,
                                          const std::string& value) const = 0;
};

// One line of a scenario: from frame `from` of a connection on (counted from its first), its
// faults are these, replacing what held before.
struct ScenarioStep {
  int line = 0;     // in the file, from 1
  long client = 0;  // 0 for every connection, else the K-th client to connect
  std::uint64_t from = 0;
  std::vector<FaultWord> faults;  // none for a step of "none"
  std::string text;               // the faults as written, one space apart: "latency 20:5"
};

struct Scenario {
  std::vector<ScenarioStep> steps;  // in the file's order

  // The steps that client (from 1) follows, in order of their frames: its own if it has
  // any, else those for every connection (perhaps none).
  [[nodiscard]] std::vector<const ScenarioStep*> steps_for(long client) const;
};

// The largest frame number and client number a step may name.
constexpr std::uint64_t kMostFrame = 1000000000;
constexpr long kMostClient = 1000000000;
// A scenario is a small file: larger ones are refused unread, so that a wrong name given by
// mistake (a recording, say) costs nothing.
constexpr std::size_t kMostScenarioBytes = std::size_t{1} << 20;

// Reads a scenario from its text into result; false with "line N: reason" (or the reason
// alone for the file as a whole) in error if it is not one, result then empty.
bool parse_scenario(const std::string& text, const FaultWords& words, Scenario& result,
                    std::string& error);

// Reads the scenario in the file at path as parse_scenario does; the error also says when
// the file cannot be read or is too large.
bool load_scenario(const char* path, const FaultWords& words, Scenario& result, std::string& error);

}  // namespace player

#endif
