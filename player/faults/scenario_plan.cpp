#include "scenario_plan.h"

#include <unordered_map>

#include "command_line.h"
#include "fault_table.h"
#include "scenario.h"

namespace player {

namespace {

// The fault table as the scenario reader asks it: "stall" is --stall-after 0, at the start of
// its phase; every other fault is its option without the dashes.
class TableWords : public FaultWords {
 public:
  bool find(const std::string& name, bool& takes_value) const override {
    takes_value = name != "stall";
    return name == "stall" || index_of(name) >= 0;
  }
  [[nodiscard]] std::string check(const std::string& name,
                                  const std::string& value) const override {
    const FaultEntry& entry = fault_table()[static_cast<std::size_t>(index_of(name))];
    return cli::refusal_of([&] { (void)entry.parse(entry, value); });
  }

  // The entry of the fault a scenario names, -1 if none.
  static int index_of(const std::string& name) {
    const std::vector<FaultEntry>& table = fault_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
      if ("--" + name == table[i].name) return static_cast<int>(i);
    }
    return -1;
  }
};

// One step as a phase: its faults in the table's order, as the command line's would be.
FaultPhase phase_of(const ScenarioStep& step) {
  FaultPhase phase;
  phase.from = step.from;
  phase.text = step.text;
  for (const FaultWord& word : step.faults) {
    const bool stall = word.name == "stall";
    const int index = TableWords::index_of(stall ? "stall-after" : word.name);
    const FaultEntry& entry = fault_table()[static_cast<std::size_t>(index)];
    const std::string value = stall ? "0" : word.value;
    FaultPhase::Entry fault{entry.parse(entry, value), index,
                            word.name + (stall ? "" : " " + word.value)};
    auto place = phase.faults.begin();
    while (place != phase.faults.end() && place->kind < index) ++place;
    phase.faults.insert(place, fault);
  }
  return phase;
}

}  // namespace

bool load_scenario_plan(const std::string& path, FaultPlan& plan, std::string& error) {
  const TableWords words;
  Scenario scenario;
  if (!load_scenario(path.c_str(), words, scenario, error)) return false;
  plan.phases.clear();
  plan.clients.clear();
  plan.scenario = true;
  // Where each client's rules stand in plan.clients, so that a file is read in one pass
  // however many clients it names.
  std::unordered_map<long, std::size_t> place;
  for (const ScenarioStep& step : scenario.steps) {
    if (step.client == 0) {
      plan.phases.push_back(phase_of(step));
      continue;
    }
    const auto found = place.emplace(step.client, plan.clients.size());
    if (found.second) plan.clients.emplace_back(step.client, std::vector<FaultPhase>{});
    plan.clients[found.first->second].second.push_back(phase_of(step));
  }
  return true;
}

}  // namespace player
