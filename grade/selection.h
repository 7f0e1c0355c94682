// The cases a run selects with --case and --exclude.
#ifndef GRADE_SELECTION_H
#define GRADE_SELECTION_H

#include <string>
#include <vector>

#include "cases.h"

namespace grade {

// Whether text matches pattern, in which * stands for any run of characters and ? for one.
bool glob_matches(const std::string& pattern, const std::string& text);

// The cases of all that match one of included (every case when it is empty) and none of
// excluded, in their order. False, with error, when an included pattern matches no case or
// nothing is left.
bool select_cases(const std::vector<Case>& all, const std::vector<std::string>& included,
                  const std::vector<std::string>& excluded, std::vector<const Case*>& selected,
                  std::string& error);

}  // namespace grade

#endif
