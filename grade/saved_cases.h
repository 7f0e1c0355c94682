// The failures --explore saved, run as cases after the battery's: each --case-file a case
// saved.NAME, NAME from its "# case" line, which --case, --exclude, --list and the reports
// name.
#ifndef GRADE_SAVED_CASES_H
#define GRADE_SAVED_CASES_H

#include <deque>
#include <string>
#include <vector>

#include "cases.h"
#include "options.h"

namespace grade {

// Adds a case to cases for every --case-file of options, in their order; ids keeps their
// ids. A file that is no saved failure, or whose scenario breaks a rule of this run (a
// --limit too short for it, say), or an id given twice, ends the run with status 2 and why.
void add_saved_cases(const GradeOptions& options, std::vector<Case>& cases,
                     std::deque<std::string>& ids);

}  // namespace grade

#endif
