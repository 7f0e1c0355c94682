// What the reports share: the cases' results, and a client's bytes made fit for them.
#ifndef GRADE_REPORT_TEXT_H
#define GRADE_REPORT_TEXT_H

#include <string>
#include <vector>

#include "cases.h"
#include "finding.h"
#include "options.h"
#include "runner.h"

namespace grade {

// One run of the battery, as the reports tell it.
struct Report {
  const GradeOptions* options = nullptr;
  std::vector<const Case*> cases;
  std::vector<CaseResult> results;  // one a case, in the same order
  long passed = 0;
  long failed = 0;
  long interrupted = 0;                     // cases a stop request ended, or came before
  double seconds = 0;                       // the whole run's
  const ExploreSummary* explore = nullptr;  // the search, for a run of --explore
};

// The last lines of a client's standard error (at most 20), each without its line end; an
// empty one counts, as it does on a terminal.
std::vector<std::string> last_lines(const std::string& err);

// bytes as text that XML 1.0 allows, in UTF-8: every character it allows kept, and every
// other byte (a control character, a byte of no UTF-8 sequence) shown as \xNN.
std::string xml_safe(const std::string& bytes);

// The same for a page, which HTML holds to more: also U+007F to U+009F (DEL and the C1
// controls) and the noncharacters shown as their bytes, \xNN each.
std::string html_safe(const std::string& bytes);

// The summary of a run: "15 passed, 1 failed", with ", N interrupted" when any were.
std::string summary_text(const Report& report);

// The client's command as one line, each argument quoted where it needs to be.
std::string command_line(const std::vector<std::string>& command);

// Seconds as the reports give them, "0.213".
std::string seconds_field(double seconds);

// A latency as the console and the page give it: "latency 0.8 ms median, 2.1 p99, 3.0 worst";
// "" where none was timed.
std::string latency_text(const Latency& latency);

// Milliseconds as the JSON and the JUnit properties give them, to the microsecond: "0.812".
std::string milliseconds_field(double ms);

}  // namespace grade

#endif
