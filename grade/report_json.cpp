#include <nlohmann/json.hpp>

#include "reports.h"

namespace grade {

std::string json_report(const Report& report) {
  const GradeOptions& options = *report.options;
  nlohmann::ordered_json cases = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < report.cases.size(); ++i) {
    const Case& c = *report.cases[i];
    const CaseResult& r = report.results[i];
    nlohmann::ordered_json entry = {
        {"id", c.id},
        {"count", c.count},
        {"passed", r.verdict.passed},
        {"interrupted", r.interrupted},
        {"expected", r.expected},
        {"happened", r.verdict.happened},
        {"seconds", r.run.seconds},
        {"message", r.verdict.message},
        {"exit_status", nullptr},
        {"lines", r.verdict.lines},
        {"client_cpu_seconds", r.run.cpu_seconds},
        {"case_seconds", r.case_seconds},
        {"after_exit_seconds", r.after_exit_seconds},
        {"stderr", last_lines(r.run.err)},
    };
    if (r.run.started && !r.run.limited && !r.run.signalled) entry["exit_status"] = r.run.status;
    if (r.verdict.frames_per_second >= 0) {
      entry["frames_per_second"] = r.verdict.frames_per_second;
    }
    // Null where nothing was timed: no player, or no line.
    entry["latency_ms"] = nullptr;
    if (r.verdict.latency.lines > 0) {
      const Latency& l = r.verdict.latency;
      entry["latency_ms"] = {
          {"median", l.median_ms}, {"p99", l.p99_ms}, {"worst", l.worst_ms}, {"lines", l.lines}};
    }
    if (r.finding) {
      const Finding& f = *r.finding;
      entry["explore"] = {
          {"run", f.run},       {"same_runs", f.same_runs}, {"kind", f.kind},
          {"flaky", f.flaky()}, {"failed_of_4", f.failed},  {"shrink_runs", f.shrink_runs},
          {"steps", f.steps},   {"scenario", f.scenario},   {"replay", f.replay},
      };
    }
    cases.push_back(std::move(entry));
  }
  nlohmann::ordered_json root = {
      {"program", "joint_grade " JOINT_VERSION},
      {"command", options.command},
      {"grade", options.strict ? "strict" : "numeric"},
      {"client_timeout", options.timeout_text},
      {"limit", options.limit_seconds},
      {"max_latency_ms", nullptr},
      {"seed", options.seed},
      {"passed", report.passed},
      {"failed", report.failed},
      {"interrupted", report.interrupted},
      {"seconds", report.seconds},
      {"cases", cases},
  };
  if (options.max_latency_ms >= 0) root["max_latency_ms"] = options.max_latency_ms;
  if (report.explore != nullptr) {
    const ExploreSummary& e = *report.explore;
    root["explore"] = {
        {"seed", e.seed},
        {"runs", e.runs},
        {"failed_runs", e.failed},
        {"seconds", e.seconds},
        {"runs_per_second", e.seconds > 0 ? static_cast<double>(e.runs) / e.seconds : 0.0},
        {"run_seconds", e.run_seconds},
        {"player_start_seconds", e.player_start_seconds},
        {"player_start_share", e.run_seconds > 0 ? e.player_start_seconds / e.run_seconds : 0.0},
    };
  }
  // A client's bytes need not be UTF-8: those that are not show as U+FFFD.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace grade
