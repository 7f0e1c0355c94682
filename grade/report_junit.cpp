#include "report_xml.h"
#include "reports.h"

namespace grade {

std::string junit_report(const Report& report) {
  const GradeOptions& options = *report.options;
  XmlDocument xml(XmlDocument::Kind::kXml);
  xml.declaration();
  rapidxml::xml_node<>* suites = xml.element(xml.root(), "testsuites");
  const std::string tests = std::to_string(report.cases.size());
  const std::string failures = std::to_string(report.failed);
  const std::string errors = std::to_string(report.interrupted);
  const std::string time = seconds_field(report.seconds);
  for (rapidxml::xml_node<>* node : {suites, xml.element(suites, "testsuite")}) {
    xml.attribute(node, "name", "joint_grade");
    xml.attribute(node, "tests", tests);
    xml.attribute(node, "failures", failures);
    xml.attribute(node, "errors", errors);
    xml.attribute(node, "time", time);
  }
  rapidxml::xml_node<>* suite = suites->first_node("testsuite");
  xml.attribute(suite, "skipped", "0");
  rapidxml::xml_node<>* properties = xml.element(suite, "properties");
  const std::pair<const char*, std::string> shown[] = {
      {"command", command_line(options.command)},
      {"grade", options.strict ? "strict" : "numeric"},
      {"client_timeout", options.timeout_text},
      {"seed", std::to_string(options.seed)},
      {"interrupted", report.interrupted > 0 ? "yes" : "no"}};
  const auto add_property = [&xml](rapidxml::xml_node<>* parent, const char* name,
                                   const std::string& value) {
    rapidxml::xml_node<>* property = xml.element(parent, "property");
    xml.attribute(property, "name", name);
    xml.attribute(property, "value", value);
  };
  for (const auto& [name, value] : shown) add_property(properties, name, value);
  if (report.explore != nullptr) {
    add_property(properties, "explore_runs", std::to_string(report.explore->runs));
    add_property(properties, "explore_failed_runs", std::to_string(report.explore->failed));
  }
  for (std::size_t i = 0; i < report.cases.size(); ++i) {
    const Case& c = *report.cases[i];
    const CaseResult& r = report.results[i];
    rapidxml::xml_node<>* testcase = xml.element(suite, "testcase");
    xml.attribute(testcase, "name", c.id);
    xml.attribute(testcase, "classname", "joint_grade");
    xml.attribute(testcase, "time", seconds_field(r.run.seconds));
    rapidxml::xml_node<>* own = nullptr;
    if (r.verdict.latency.lines > 0 || r.finding) own = xml.element(testcase, "properties");
    if (r.verdict.latency.lines > 0) {
      const Latency& l = r.verdict.latency;
      add_property(own, "latency_median_ms", milliseconds_field(l.median_ms));
      add_property(own, "latency_p99_ms", milliseconds_field(l.p99_ms));
      add_property(own, "latency_worst_ms", milliseconds_field(l.worst_ms));
      add_property(own, "latency_lines", std::to_string(l.lines));
    }
    if (r.finding) {
      const Finding& f = *r.finding;
      add_property(own, "run", std::to_string(f.run));
      add_property(own, "kind", f.kind);
      add_property(own, "steps", f.steps);
      add_property(own, "replay", f.replay);
    }
    if (r.interrupted) {
      // Neither passed nor failed: an error of the run, which CI servers show as such.
      rapidxml::xml_node<>* error = xml.element(testcase, "error", r.verdict.message);
      xml.attribute(error, "message", r.verdict.message);
      xml.attribute(error, "type", "interrupted");
    } else if (!r.verdict.passed) {
      rapidxml::xml_node<>* failure = xml.element(
          testcase, "failure",
          r.verdict.message + "\nexpected: " + r.expected + "\nhappened: " + r.verdict.happened +
              (r.finding ? "\nscenario:\n" + r.finding->scenario : ""));
      xml.attribute(failure, "message", r.verdict.message);
    }
    std::string err;
    for (const std::string& line : last_lines(r.run.err)) err += line + "\n";
    if (!err.empty()) xml.element(testcase, "system-err", err);
  }
  return xml.text();
}

}  // namespace grade
