#include "saved_cases.h"

#include <memory>

#include "arguments.h"
#include "explore.h"
#include "explore_expectation.h"

namespace grade {

void add_saved_cases(const GradeOptions& options, std::vector<Case>& cases,
                     std::deque<std::string>& ids) {
  const ScenarioRules rules = scenario_rules(options);
  for (const std::string& path : options.case_files) {
    const std::string named = "--case-file " + cli::quoted(path) + ": ";
    std::string text;
    std::string error;
    auto s = std::make_shared<ExploreScenario>();
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    if (!read_text_file(path, text, error) || !read_saved_scenario(text, folder, *s, error)) {
      fail(kExitBadArgument, named + error);
    }
    const std::string broken = broken_rule(*s, rules);
    if (!broken.empty()) {
      fail(kExitBadArgument, named + "its scenario cannot be judged exactly: " + broken);
    }
    const std::string id = "saved." + s->name;
    for (const Case& c : cases) {
      if (id == c.id) fail(kExitBadArgument, named + "a case " + id + " is there already");
    }
    ids.push_back(id);
    Case c{ids.back().c_str(), s->count, Source::kSaved, {}, Ending::kWhole};
    c.saved = s;
    c.saved_file = path;
    cases.push_back(c);
  }
}

}  // namespace grade
