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

// Writes bytes to path whole; false, with the reason, if it cannot.
bool write_report(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace grade

#endif
