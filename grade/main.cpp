// joint_grade: grades a user's own joint stream client against a battery of cases, each
// served by a joint_player of its own, and reports the verdicts for a person and for CI.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "arguments.h"
#include "cases.h"
#include "explore.h"
#include "frame_text.h"
#include "options.h"
#include "placeholders.h"
#include "process.h"
#include "reports.h"
#include "runner.h"
#include "saved_cases.h"
#include "selection.h"
#include "sockets.h"
#include "start_gate.h"
#include "verdict.h"

namespace {

using grade::Case;
using grade::CaseResult;

// What the threads share: the cases, the next one to take, and where each result goes.
struct Work {
  const std::vector<const Case*>* cases;
  const grade::RunSettings* settings;
  std::vector<CaseResult>* results;
  bool quiet;
  std::atomic<std::size_t> next{0};
  grade::StartGate gate;
};

// The progress line of a case that has ended: "ending.cut ... ok 0.21 s".
std::string progress_line(const Case& c, const CaseResult& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", r.run.seconds);
  std::string line = std::string(c.id) + " ... " + (r.verdict.passed ? "ok " : "FAILED ") + seconds;
  if (r.verdict.frames_per_second >= 0) {
    char rate[48];
    std::snprintf(rate, sizeof rate, " (%.0f frames a second)", r.verdict.frames_per_second);
    line += rate;
  }
  const std::string latency = grade::latency_text(r.verdict.latency);
  if (!latency.empty()) line += " (" + latency + ")";
  if (!r.verdict.passed) line += ": " + r.verdict.message;
  return line + "\n";
}

// One thread's share: cases taken one at a time until none is left or a stop is requested.
void work_through(void* context) {
  Work& work = *static_cast<Work*>(context);
  while (!interrupted()) {
    const std::size_t i = work.next.fetch_add(1);
    if (i >= work.cases->size() || (i > 0 && !work.gate.wait())) return;
    const Case& c = *(*work.cases)[i];
    CaseResult& result = (*work.results)[i];
    const auto started = [&work, i](const grade::ClientRun& run) {
      if (i == 0) work.gate.first_started(run);
    };
    try {
      result = grade::run_case(c, *work.settings, started);
    } catch (const std::bad_alloc&) {
      // Its players and clients ended as the case unwound; the run goes on without it.
      result = CaseResult{};
      result.judged = true;
      result.verdict.happened = "not judged";
      result.verdict.message = "joint_grade ran out of memory for this case";
      if (i == 0) work.gate.open();
    }
    if (i == 0 && work.gate.refused()) return;
    if (!result.verdict.message.empty()) {
      result.verdict.message = std::string(c.id) + ": " + result.verdict.message;
    }
    // One write a line, so that lines of threads that end together do not mix.
    if (!work.quiet && result.judged) (void)std::fputs(progress_line(c, result).c_str(), stderr);
  }
}

// Ends the run with status 2 unless program can be run, naming what it is.
void check_runnable(const std::string& what, const std::string& program) {
  std::string why;
  if (!grade::runnable(program, why)) {
    grade::fail(grade::kExitBadArgument,
                "cannot run " + what + " " + cli::quoted(program) + ": " + why);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int kept = grade::run_as_keeper(argc, argv);
  if (kept >= 0) return kept;
  WSADATA stack_info{};
  // First of all: on POSIX it also makes closed standard streams safe and a closed pipe no
  // signal. Ignored: only the refused case's socket needs the library, and it says so.
  (void)WSAStartup(MAKEWORD(2, 0), &stack_info);
  const grade::GradeOptions options = grade::parse_options(argc, argv);
  if (options.explore && options.list) {
    grade::list_scenarios(options);
    return grade::kExitPassed;
  }
  std::vector<Case> all = grade::battery(options.seed);
  std::deque<std::string> saved_ids;
  grade::add_saved_cases(options, all, saved_ids);
  std::vector<const Case*> selected;
  std::string error;
  if (!options.explore &&
      !grade::select_cases(all, options.cases, options.excluded, selected, error)) {
    grade::fail(grade::kExitBadArgument, error);
  }
  if (options.list) {
    for (const Case* c : selected) {
      std::printf("%-24s %6ld  %s\n", c->id, c->count, c->passes(options.strict).c_str());
    }
    return grade::kExitPassed;
  }

  // Everything that would fail every case is said before the first.
  if (!grade::check_placeholders(options.command, error)) {
    grade::fail(grade::kExitBadArgument, error);
  }
  std::string program;
  const grade::PlaceholderValues probe{"127.0.0.1", "1", "1", options.timeout_text};
  (void)grade::expand_placeholders(options.command[0], probe, program, error);
  check_runnable("the client's command", program);
  grade::RunSettings settings;
  settings.player =
      options.player.empty() ? grade::own_folder() + grade::player_file_name() : options.player;
  check_runnable("the player", settings.player);
  if (!grade::check_report_files(options, error)) grade::fail(grade::kExitBadArgument, error);
  settings.command = options.command;
  settings.grading = {options.strict, options.timeout_text, options.timeout_seconds,
                      options.limit_seconds, options.max_latency_ms};
  const std::string edges = grade::edges_frames_text();
  stream::TextFrames frames;
  if (!stream::parse_frames_text(edges, stream::PlainField::kThroughSlotCode, frames, error)) {
    // A fault of this program's.
    grade::fail(grade::kExitBadArgument, "the edges case's frames: " + error);
  }
  for (std::size_t n = 0; n < frames.count(); ++n) {
    settings.edges.push_back(std::make_shared<const grade::SentFrame>(
        grade::sent_frame(frames.frames.substr(n * stream::kFrameSize, stream::kFrameSize))));
  }
  for (long n = 0; n < grade::kCirclePeriod; ++n) {
    settings.circle.push_back(
        std::make_shared<const grade::SentFrame>(grade::sent_frame(grade::circle_frame(n))));
  }
  // From here on a stop ends the run in order, and whatever a client's tree leaves behind is
  // this program's to end.
  catch_interrupts();
  grade::take_in_orphans();
  if (options.explore) return grade::explore(options, settings);
  settings.edges_file = grade::temporary_file(edges, error);
  if (settings.edges_file.empty()) {
    grade::fail(grade::kExitBadArgument, "no file for the edges case: " + error);
  }

  grade::Report report;
  report.options = &options;
  report.cases = selected;
  report.results.resize(selected.size());
  Work work{&selected, &settings, &report.results, options.quiet, {0}, {}};
  const int processors = options.jobs > 0 ? options.jobs : grade::processor_count();
  const int threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(processors), selected.size()));
  const auto start = std::chrono::steady_clock::now();
  grade::run_on_threads(threads, work_through, &work);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (void)std::remove(settings.edges_file.c_str());  // ignored: a temporary file left is harmless
  grade::end_leftover_children();
  if (work.gate.refused()) {
    grade::fail(grade::kExitBadArgument, "cannot run the client's command " + cli::quoted(program) +
                                             ": " + work.gate.refusal());
  }

  for (std::size_t i = 0; i < selected.size(); ++i) {
    CaseResult& r = report.results[i];
    if (r.expected.empty()) r.expected = selected[i]->passes(options.strict);
    if (!r.judged && !r.interrupted) {
      r.interrupted = true;  // never started: the stop came first
      r.verdict.happened = "interrupted before it started";
      r.verdict.message = "joint_grade was interrupted before the case ended";
    }
    if (r.interrupted) {
      ++report.interrupted;
    } else {
      (r.verdict.passed ? report.passed : report.failed)++;
    }
  }
  for (std::size_t i = 0; i < selected.size(); ++i) {
    CaseResult& r = report.results[i];
    if (r.interrupted) r.verdict.message = std::string(selected[i]->id) + ": " + r.verdict.message;
  }
  int status = report.failed > 0 ? grade::kExitFailed : grade::kExitPassed;
  if (report.interrupted > 0) {
    std::fprintf(stderr,
                 "joint_grade: interrupted: %ld of %zu cases did not end, their clients' trees "
                 "and players ended with them\n",
                 report.interrupted, selected.size());
  }
  if (!grade::write_reports(report)) status = grade::kExitBadArgument;
  if (report.interrupted > 0) status = grade::kExitInterrupted;
  std::printf("%s\n", grade::summary_text(report).c_str());
  // Ignored: the verdict is the exit status, whether or not the summary could be shown.
  (void)std::fflush(stdout);
  return status;
}
