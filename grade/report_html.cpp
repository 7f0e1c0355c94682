#include <cstdio>

#include "report_xml.h"
#include "reports.h"

namespace grade {

namespace {

// The page's look, inside it so that the file stands alone. No character here needs
// escaping, which a style sheet would not undo.
const char kStyle[] =
    "body { font-family: sans-serif; margin: 2em; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #999; padding: 0.3em 0.6em; text-align: left; "
    "vertical-align: top; }\n"
    "tr.passed td.result { background: #c8efc8; }\n"
    "tr.failed td.result { background: #f5c2c2; }\n"
    "tr.interrupted td.result { background: #f0e0a0; }\n"
    "pre { margin: 0; white-space: pre-wrap; }\n";

}  // namespace

std::string html_report(const Report& report) {
  const GradeOptions& options = *report.options;
  XmlDocument page(XmlDocument::Kind::kHtml);
  page.doctype("html");
  rapidxml::xml_node<>* html = page.element(page.root(), "html");
  page.attribute(html, "lang", "en");
  rapidxml::xml_node<>* head = page.element(html, "head");
  page.attribute(page.element(head, "meta"), "charset", "utf-8");
  const std::string summary = summary_text(report);
  page.element(head, "title", "joint_grade: " + summary);
  page.element(head, "style", kStyle);
  rapidxml::xml_node<>* body = page.element(html, "body");
  page.element(body, "h1", "joint_grade: " + summary);
  page.element(body, "p",
               "Client: " + command_line(options.command) +
                   ". Grade: " + (options.strict ? "strict" : "numeric") + ", --client-timeout " +
                   options.timeout_text + ", --seed " + std::to_string(options.seed) + ", " +
                   seconds_field(report.seconds) + " s in all.");
  rapidxml::xml_node<>* table = page.element(body, "table");
  page.attribute(table, "id", "cases");
  rapidxml::xml_node<>* heading = page.element(page.element(table, "thead"), "tr");
  for (const char* name : {"case", "result", "seconds", "what passes", "what happened",
                           "the client's last standard error lines"}) {
    page.element(heading, "th", name);
  }
  rapidxml::xml_node<>* rows = page.element(table, "tbody");
  for (std::size_t i = 0; i < report.cases.size(); ++i) {
    const Case& c = *report.cases[i];
    const CaseResult& r = report.results[i];
    rapidxml::xml_node<>* row = page.element(rows, "tr");
    const bool failed = !r.verdict.passed && !r.interrupted;
    page.attribute(row, "class", r.interrupted ? "interrupted" : failed ? "failed" : "passed");
    page.attribute(page.element(row, "td", c.id), "class", "id");
    page.attribute(page.element(row, "td",
                                r.interrupted ? "interrupted"
                                : failed      ? "FAILED"
                                              : "passed"),
                   "class", "result");
    page.element(row, "td", seconds_field(r.run.seconds));
    page.element(row, "td", r.expected);
    std::string happened = r.verdict.happened;
    if (r.verdict.frames_per_second >= 0) {
      char rate[64];
      std::snprintf(rate, sizeof rate, " (%.0f frames a second)", r.verdict.frames_per_second);
      happened += rate;
    }
    page.attribute(
        page.element(row, "td", happened + (r.verdict.passed ? "" : ": " + r.verdict.message)),
        "class", "message");
    std::string err;
    for (const std::string& line : last_lines(r.run.err)) err += line + "\n";
    // Never an empty element, which HTML would not read as closed.
    page.element(page.element(row, "td"), "pre", err.empty() ? "(none)" : err);
  }
  return page.text();
}

}  // namespace grade
