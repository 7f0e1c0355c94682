// The reports a run writes: JSON for scripts, JUnit XML for CI servers, HTML for a person.
#ifndef GRADE_REPORTS_H
#define GRADE_REPORTS_H

#include <string>

#include "report_text.h"

namespace grade {

// Each report as the bytes of its file.
std::string json_report(const Report& report);
std::string junit_report(const Report& report);
std::string html_report(const Report& report);

// Whether the reports options asks for can be written: each a file of its own, in a folder
// where a file can be made; if not, error says why. Checked before any case runs.
bool check_report_files(const GradeOptions& options, std::string& error);

// Writes every report asked for, each whole or not at all (the file there before is left as
// it was); false, with a line on standard error for each that could not be.
bool write_reports(const Report& report);

}  // namespace grade

#endif
