#include <algorithm>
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
    "pre { margin: 0; white-space: pre-wrap; }\n"
    "div.timeline { display: flex; width: 48em; margin: 0.5em 0; border: 1px solid #999; }\n"
    "div.phase { padding: 0.3em; border-right: 1px solid #999; overflow: hidden; "
    "white-space: nowrap; background: #e8e8f4; }\n"
    "div.phase.none { background: #f4f4f4; }\n";

// A failure of --explore: its scenario, and a timeline of its phases, each as wide as its
// share of the frames asked for.
void finding_section(XmlDocument& page, rapidxml::xml_node<>* body, const std::string& id,
                     const Finding& f) {
  rapidxml::xml_node<>* section = page.element(body, "section");
  page.attribute(section, "class", "finding");
  page.attribute(section, "id", id);
  page.element(section, "h2",
               id + ": found in run " + std::to_string(f.run) + ", " +
                   (f.flaky() ? "flaky (" + std::to_string(f.failed) + " of 4 runs failed)"
                              : "shrunk in " + std::to_string(f.shrink_runs) + " runs") +
                   "; its first difference: " + f.kind);
  rapidxml::xml_node<>* timeline = page.element(section, "div");
  page.attribute(timeline, "class", "timeline");
  for (std::size_t i = 0; i < f.phases.size(); ++i) {
    const long from = f.phases[i].first;
    const long to = i + 1 < f.phases.size() ? f.phases[i + 1].first : f.count;
    if (from >= f.count) break;
    const double share = 100.0 * static_cast<double>(std::min(to, f.count) - from) /
                         static_cast<double>(std::max(f.count, 1L));
    char width[48];
    std::snprintf(width, sizeof width, "width: %.1f%%", share);
    rapidxml::xml_node<>* phase = page.element(timeline, "div",
                                               "frames " + std::to_string(from + 1) + " to " +
                                                   std::to_string(to) + ": " + f.phases[i].second);
    page.attribute(phase, "class", f.phases[i].second == "none" ? "phase none" : "phase");
    page.attribute(phase, "style", width);
    page.attribute(phase, "title", f.phases[i].second);
  }
  page.element(page.element(section, "pre"), "code", f.scenario.empty() ? f.steps : f.scenario);
  if (!f.replay.empty()) page.element(section, "p", "Replayed by " + f.replay + ".");
}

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
  if (report.explore != nullptr) {
    const ExploreSummary& e = *report.explore;
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.1f",
                  e.seconds > 0 ? static_cast<double>(e.runs) / e.seconds : 0);
    page.element(body, "p",
                 "Explored: " + std::to_string(e.runs) + " runs drawn from --seed " +
                     std::to_string(e.seed) + ", " + std::to_string(e.failed) +
                     " of them failed, " + rate + " runs a second.");
  }
  rapidxml::xml_node<>* table = page.element(body, "table");
  page.attribute(table, "id", "cases");
  rapidxml::xml_node<>* heading = page.element(page.element(table, "thead"), "tr");
  for (const char* name :
       {"case", "result", "seconds", "what passes", "what happened",
        "latency (ms): median, p99, worst", "the client's last standard error lines"}) {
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
    const Latency& l = r.verdict.latency;
    char latency[96] = "(none)";
    if (l.lines > 0) {
      std::snprintf(latency, sizeof latency, "%.1f, %.1f, %.1f", l.median_ms, l.p99_ms, l.worst_ms);
    }
    page.attribute(page.element(row, "td", latency), "class", "latency");
    std::string err;
    for (const std::string& line : last_lines(r.run.err)) err += line + "\n";
    // Never an empty element, which HTML would not read as closed.
    page.element(page.element(row, "td"), "pre", err.empty() ? "(none)" : err);
  }
  for (std::size_t i = 0; i < report.cases.size(); ++i) {
    if (report.results[i].finding) {
      finding_section(page, body, report.cases[i]->id, *report.results[i].finding);
    }
  }
  return page.text();
}

}  // namespace grade
