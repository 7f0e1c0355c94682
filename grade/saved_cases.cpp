#include "saved_cases.h"

#include <memory>

#include "arguments.h"
#include "explore.h"
#include "explore_expectation.h"

namespace grade {

namespace {

// Ends the run with status 2: the case file at path is none, and why.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  fail(kExitBadArgument, "--case-file " + cli::quoted(path) + ": " + why);
}

}  // namespace

void add_saved_cases(const GradeOptions& options, std::vector<Case>& cases,
                     std::deque<std::string>& ids) {
  const ScenarioRules rules = scenario_rules(options);
  for (const std::string& path : options.case_files) {
    std::string text;
    std::string error;
    auto s = std::make_shared<ExploreScenario>();
    if (!read_text_file(path, text, error) ||
        !read_saved_scenario(text, folder_of(path), *s, error)) {
      refuse(path, error);
    }
    const std::string broken = broken_rule(*s, rules);
    if (!broken.empty()) refuse(path, "its scenario cannot be judged exactly: " + broken);
    const std::string id = "saved." + s->name;
    for (const Case& c : cases) {
      if (id == c.id) refuse(path, "a case " + id + " is there already");
    }
    ids.push_back(id);
    Case c{ids.back().c_str(), s->count, Source::kSaved, {}, Ending::kWhole};
    c.saved = s;
    c.saved_file = path;
    cases.push_back(c);
  }
}

}  // namespace grade
