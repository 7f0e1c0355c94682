#include "explore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <new>

#include "arguments.h"
#include "explore_draw.h"
#include "explore_expectation.h"
#include "explore_files.h"
#include "explore_shrink.h"
#include "finding.h"
#include "reports.h"
#include "sockets.h"
#include "start_gate.h"

namespace grade {

namespace {

// Each failure's shrinking takes at most this many runs, its candidates this many at once.
constexpr long kShrinkRuns = 200;
constexpr std::size_t kShrinkAtOnce = 8;

// A failure's scenario is run again this many times: all must fail, else it is flaky. Of a
// kind whose first runs are flaky, this many are tried.
constexpr int kAgain = 3;
constexpr std::size_t kTries = 3;

// The runs a --time search keeps at most.
constexpr long kChunk = 4096;
constexpr long kChunks = 4096;

// The progress line is rewritten at most this often, and no wider than a terminal's least.
constexpr long long kProgressEveryUs = 100000;
constexpr std::size_t kWidth = 79;

long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a run left, once it has ended: whether it failed, and if so all of it.
struct RunSlot {
  std::atomic<int> state{0};  // 0 still to end, 1 passed, 2 failed, 3 interrupted
  std::unique_ptr<CaseResult> failure;
};

// Every run's slot, made a chunk at a time as runs reach it, by whichever thread first does.
class RunSlots {
 public:
  RunSlots() = default;
  ~RunSlots() {
    for (auto& chunk : chunks_) delete[] chunk.load();
  }
  RunSlots(const RunSlots&) = delete;
  RunSlots& operator=(const RunSlots&) = delete;

  RunSlot& at(long i) const {
    std::atomic<RunSlot*>& chunk = chunks_[static_cast<std::size_t>(i / kChunk)];
    RunSlot* slots = chunk.load();
    if (slots == nullptr) {
      auto* made = new RunSlot[kChunk];
      if (chunk.compare_exchange_strong(slots, made)) {
        slots = made;
      } else {
        delete[] made;  // another thread made it first
      }
    }
    return slots[i % kChunk];
  }

 private:
  mutable std::atomic<RunSlot*> chunks_[kChunks]{};
};

// The progress line at a terminal: rewritten in place, at most kProgressEveryUs apart.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  // Shows text now, or soon if it was shown a moment ago, unless forced; past kWidth
  // columns it is cut, as a line the terminal wraps would not be rewritten in place.
  void show(std::string text, bool force = false) {
    if (!shown_ || busy_.exchange(true)) return;
    if (text.size() > kWidth) text = text.substr(0, kWidth - 3) + "...";
    const long long now = now_us();
    if (force || now - last_us_ >= kProgressEveryUs) {
      last_us_ = now;
      std::string line = "\r" + text;
      if (text.size() < width_) line.append(width_ - text.size(), ' ');
      width_ = text.size();
      (void)std::fputs(line.c_str(), stderr);  // ignored: a line lost is only a look
      (void)std::fflush(stderr);
    }
    busy_.store(false);
  }
  // A line of its own above it: the progress line is cleared first.
  void line(const std::string& text) {
    if (shown_ && width_ > 0) {
      (void)std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
      width_ = 0;
    }
    (void)std::fputs((text + "\n").c_str(), stderr);
  }
  // Ends the progress line, before the summary.
  void end() {
    if (shown_ && width_ > 0) (void)std::fputs("\n", stderr);
    width_ = 0;
  }

 private:
  bool shown_;
  std::atomic<bool> busy_{false};
  long long last_us_ = 0;
  std::size_t width_ = 0;
};

// The search: runs taken in the order of their numbers, --jobs at a time.
struct Search {
  const GradeOptions* options = nullptr;
  const RunSettings* settings = nullptr;
  ScenarioRules rules;
  long most_runs = 0;     // the runs asked for, or the most a --time search keeps
  long long end_us = -1;  // a --time search's end
  RunSlots slots;
  std::atomic<long> next{0};
  std::atomic<long> ended{0};
  std::atomic<long> failed{0};
  std::atomic<long long> player_start_us{0};
  std::atomic<long long> run_us{0};
  StartGate gate;
  Progress* progress = nullptr;
};

std::string search_progress(const Search& search) {
  std::string text = "explore: " + std::to_string(search.ended.load());
  if (search.end_us < 0) text += " of " + std::to_string(search.most_runs);
  text += " runs";
  const long failed = search.failed.load();
  if (failed > 0) text += ", " + std::to_string(failed) + " failed";
  return text;
}

// One thread's share of the search: runs taken in order until none is left, the time is up
// or a stop is requested.
void search_through(void* context) {
  Search& search = *static_cast<Search*>(context);
  const GradeOptions& options = *search.options;
  while (!interrupted()) {
    if (search.end_us >= 0 && now_us() >= search.end_us) return;
    const long i = search.next.fetch_add(1);
    if (i >= search.most_runs || (i > 0 && !search.gate.wait())) return;
    const ExploreScenario s = draw_scenario(options.seed, i, search.rules);
    const auto started = [&search, i](const ClientRun& run) {
      if (i == 0) search.gate.first_started(run);
    };
    RunSlot& slot = search.slots.at(i);
    CaseResult result;
    try {
      result = run_scenario(s, *search.settings, started);
    } catch (const std::bad_alloc&) {
      result = CaseResult{};
      result.judged = true;
      result.verdict.kind = Difference::kRun;
      result.verdict.message = "joint_grade ran out of memory for this run";
      if (i == 0) search.gate.open();
    }
    if (i == 0 && search.gate.refused()) return;
    search.player_start_us += static_cast<long long>(result.player_start_seconds * 1e6);
    search.run_us += static_cast<long long>(result.case_seconds * 1e6);
    if (result.interrupted || !result.judged) {
      slot.state.store(3);
      continue;
    }
    if (!result.verdict.passed) {
      slot.failure = std::make_unique<CaseResult>(std::move(result));
      ++search.failed;
    }
    slot.state.store(slot.failure ? 2 : 1);
    ++search.ended;
    search.progress->show(search_progress(search));
  }
}

// Scenarios run side by side, each result in its place.
struct Batch {
  const std::vector<ExploreScenario>* scenarios = nullptr;
  const RunSettings* settings = nullptr;
  std::vector<CaseResult>* results = nullptr;
  std::atomic<std::size_t> next{0};
};

void batch_through(void* context) {
  Batch& batch = *static_cast<Batch*>(context);
  while (!interrupted()) {
    const std::size_t i = batch.next.fetch_add(1);
    if (i >= batch.scenarios->size()) return;
    try {
      (*batch.results)[i] =
          run_scenario((*batch.scenarios)[i], *batch.settings, [](const ClientRun&) {});
    } catch (const std::bad_alloc&) {
      (*batch.results)[i] = CaseResult{};  // not judged: it counts for nothing
    }
  }
}

std::vector<CaseResult> run_all(const std::vector<ExploreScenario>& scenarios,
                                const RunSettings& settings, int jobs) {
  std::vector<CaseResult> results(scenarios.size());
  Batch batch;
  batch.scenarios = &scenarios;
  batch.settings = &settings;
  batch.results = &results;
  run_on_threads(std::max(1, std::min(jobs, static_cast<int>(scenarios.size()))), batch_through,
                 &batch);
  return results;
}

bool fails_as(const CaseResult& r, Difference kind) {
  return r.judged && !r.interrupted && !r.verdict.passed && r.verdict.kind == kind;
}

// "count 5, pushed at 60 Hz, motion walk": what a scenario's steps do not say.
std::string run_text(const ExploreScenario& s) {
  std::string text = "count " + std::to_string(s.count);
  if (s.push_hz > 0) text += ", pushed at " + std::to_string(s.push_hz) + " Hz";
  if (s.source == SourceKind::kCircle) text += ", the circle";
  if (s.source == SourceKind::kMotion) text += ", motion " + s.motion;
  if (s.source == SourceKind::kFrames) {
    const auto lines = std::count(s.frames.begin(), s.frames.end(), '\n');
    text += ", " + cli::counted(static_cast<std::uint64_t>(lines), "frame") + " of edge texts";
  }
  if (s.random()) text += ", seed " + std::to_string(s.seed);
  return text;
}

// One distinct failure, from its first run to its files.
struct Found {
  ExploreScenario scenario;
  CaseResult result;  // of the scenario it was shrunk to
  Finding finding;
  std::string id;
};

// How many of a scenario's kAgain runs more fail, besides the one that did.
int failing_again(const ExploreScenario& s, const Search& search, int jobs) {
  int failed = 1;
  for (const CaseResult& r :
       run_all(std::vector<ExploreScenario>(kAgain, s), *search.settings, jobs)) {
    if (r.judged && !r.interrupted && !r.verdict.passed) ++failed;
  }
  return failed;
}

// Shrinks f's scenario as far as kShrinkRuns runs take it: each pass runs the simpler
// scenarios in their order, a few at once, and keeps the first that fails the same way.
void shrink(Found& f, Difference kind, const Search& search, int jobs, Progress& progress) {
  long runs = 0;
  while (runs < kShrinkRuns && !interrupted()) {
    const std::vector<ExploreScenario> simpler = simpler_scenarios(f.scenario, search.rules);
    bool smaller = false;
    // The boldest steps, first in the list, often fail: a pass starts with a few at once, and
    // runs more at once the further down it goes.
    std::size_t at_once = 2;
    for (std::size_t at = 0; at < simpler.size() && runs < kShrinkRuns && !smaller;) {
      // Never more at once than kShrinkAtOnce, whatever --jobs: a shrinking takes the same
      // steps at any.
      const auto size = std::min<std::size_t>(
          {simpler.size() - at, at_once, static_cast<std::size_t>(kShrinkRuns - runs)});
      at_once = std::min<std::size_t>(2 * at_once, kShrinkAtOnce);
      const std::vector<ExploreScenario> batch(
          simpler.begin() + static_cast<std::ptrdiff_t>(at),
          simpler.begin() + static_cast<std::ptrdiff_t>(at + size));
      const std::vector<CaseResult> results = run_all(batch, *search.settings, jobs);
      runs += static_cast<long>(size);
      for (std::size_t i = 0; i < size; ++i) {
        if (!fails_as(results[i], kind)) continue;
        f.scenario = batch[i];
        f.result = results[i];
        smaller = true;
        break;
      }
      at += size;
      progress.show("explore: shrinking " + f.id + ": " + std::to_string(runs) + " of " +
                    std::to_string(kShrinkRuns) + " runs, now " + run_text(f.scenario) + ": " +
                    steps_text(f.scenario));
    }
    if (!smaller) break;
  }
  f.finding.shrink_runs = runs;
}

// One kind of failure settled: of its first kTries runs, the first whose scenario fails each
// time it runs again is shrunk; if none does, the first is reported as flaky.
Found settle(const std::vector<long>& runs, long n, const Search& search, Progress& progress) {
  const GradeOptions& options = *search.options;
  const int jobs = options.jobs > 0 ? options.jobs : processor_count();
  Found found;
  for (std::size_t t = 0; t < runs.size() && t < kTries && !interrupted(); ++t) {
    Found f;
    f.id = "explore." + std::to_string(n);
    f.scenario = draw_scenario(options.seed, runs[t], search.rules);
    f.result = *search.slots.at(runs[t]).failure;
    f.finding.kind = difference_name(f.result.verdict.kind);
    f.finding.run = runs[t];
    progress.show("explore: " + f.id + ": running run " + std::to_string(runs[t]) + " again", true);
    f.finding.failed = failing_again(f.scenario, search, jobs);
    if (t == 0) found = f;
    if (f.finding.flaky()) continue;
    found = f;
    shrink(found, f.result.verdict.kind, search, jobs, progress);
    break;
  }
  found.finding.same_runs = static_cast<long>(runs.size());
  return found;
}

// The comments of a failure's scenario file, after its "# case" line.
std::string comments_of(const Found& f, const GradeOptions& options) {
  const auto one_line = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
  };
  std::string text = "# joint_grade --explore --seed " + std::to_string(options.seed) +
                     " found it in run " + std::to_string(f.finding.run) + "; " +
                     std::to_string(f.finding.same_runs) + " of its runs failed this way (" +
                     f.finding.kind + ")\n";
  text += f.finding.flaky()
              ? "# flaky: its first scenario failed " + std::to_string(f.finding.failed) +
                    " of 4 runs, so it was not shrunk\n"
              : "# shrunk in " + std::to_string(f.finding.shrink_runs) + " runs\n";
  text += "# its first difference: " + one_line(f.result.verdict.message) + "\n";
  return text;
}

}  // namespace

ScenarioRules scenario_rules(const GradeOptions& options) {
  ScenarioRules rules;
  rules.timeout_seconds = options.timeout_seconds;
  rules.limit_seconds = options.limit_seconds;
#ifdef _WIN32
  rules.windows = true;
#endif
  return rules;
}

CaseResult run_scenario(const ExploreScenario& s, const RunSettings& settings,
                        const std::function<void(const ClientRun&)>& started) {
  std::string error;
  std::string frames_path;
  if (s.source == SourceKind::kFrames) frames_path = temporary_file(s.frames, error);
  const std::string scenario_path =
      error.empty() ? temporary_file(scenario_file(s), error) : std::string();
  CaseResult result;
  if (!error.empty()) {
    started(ClientRun{});
    result.judged = true;
    result.verdict.kind = Difference::kRun;
    result.verdict.happened = "not run";
    result.verdict.message = "the run's scenario could not be written: " + error;
  } else {
    Served served;
    served.player_args = player_arguments(s, scenario_path, frames_path);
    served.pushed = s.push_hz > 0;
    served.expected = expectation_of(s);
    result = run_served(served, settings, started);
  }
  // Ignored: a temporary file left behind is harmless.
  if (!frames_path.empty()) (void)std::remove(frames_path.c_str());
  if (!scenario_path.empty()) (void)std::remove(scenario_path.c_str());
  return result;
}

void list_scenarios(const GradeOptions& options) {
  const ScenarioRules rules = scenario_rules(options);
  for (long i = 0; i < options.runs; ++i) {
    const ExploreScenario s = draw_scenario(options.seed, i, rules);
    std::printf("run %ld: %s: %s\n", i, run_text(s).c_str(), steps_text(s).c_str());
  }
}

int explore(const GradeOptions& options, const RunSettings& settings) {
  const std::string folder = options.explore_out;
  const FolderState state = folder_state(folder);
  if (state == FolderState::kNotAFolder || state == FolderState::kNotEmpty) {
    fail(kExitBadArgument,
         "--explore-out " + cli::quoted(folder) +
             (state == FolderState::kNotAFolder ? " is no folder" : " is not empty") +
             ": give a new or empty folder, so that no file of an earlier "
             "search is taken for this one's");
  }
  std::string error;
  if (state == FolderState::kMissing && !make_folder(folder, error)) {
    fail(kExitBadArgument, "--explore-out " + cli::quoted(folder) + ": cannot make it: " + error);
  }
#ifdef _WIN32
  const std::string in_folder = folder + "\\";
#else
  const std::string in_folder = folder + "/";
#endif

  Progress progress(error_is_terminal() && !options.quiet);
  Search search;
  search.options = &options;
  search.settings = &settings;
  search.rules = scenario_rules(options);
  search.progress = &progress;
  search.most_runs = options.runs > 0 ? options.runs : kChunk * kChunks;
  const long long start = now_us();
  if (options.time_seconds > 0) {
    search.end_us = start + static_cast<long long>(options.time_seconds * 1e6);
  }
  const int jobs = options.jobs > 0 ? options.jobs : processor_count();
  run_on_threads(jobs, search_through, &search);
  const double search_seconds = static_cast<double>(now_us() - start) / 1e6;
  if (search.gate.refused()) {
    remove_empty_folder(folder);
    end_leftover_children();
    fail(kExitBadArgument, "cannot run the client's command " + cli::quoted(settings.command[0]) +
                               ": " + search.gate.refusal());
  }

  // The runs that ended, in the order of their numbers: those after the first that did not
  // (a stop came) are left out, so that the runs reported are those a search of that many
  // would run.
  ExploreSummary summary;
  summary.seed = options.seed;
  std::vector<long> failures;
  const long taken = std::min(search.next.load(), search.most_runs);
  for (long i = 0; i < taken; ++i) {
    const int s = search.slots.at(i).state.load();
    if (s == 0 || s == 3) break;
    ++summary.runs;
    if (s == 2) failures.push_back(i);
  }
  summary.failed = static_cast<long>(failures.size());
  summary.seconds = search_seconds;
  summary.player_start_seconds = static_cast<double>(search.player_start_us.load()) / 1e6;
  summary.run_seconds = static_cast<double>(search.run_us.load()) / 1e6;

  // The runs that failed, by the kind of their first difference, in the order each kind
  // first showed.
  std::vector<std::pair<Difference, std::vector<long>>> kinds;
  for (const long i : failures) {
    const Difference kind = search.slots.at(i).failure->verdict.kind;
    const auto same =
        std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
    if (same != kinds.end()) {
      same->second.push_back(i);
    } else {
      kinds.push_back({kind, {i}});
    }
  }
  std::deque<Found> found;
  for (std::size_t n = 0; n < kinds.size() && !interrupted(); ++n) {
    found.push_back(settle(kinds[n].second, static_cast<long>(n + 1), search, progress));
    // A stop in its runs again or its shrinking leaves it unsettled: it is not told.
    if (interrupted()) {
      found.pop_back();
      break;
    }
    Found& f = found.back();
    const long run = f.finding.run;
    const long same = f.finding.same_runs;
    ReplayCommands commands{settings.player, settings.command, settings.grading.timeout_text,
                            current_folder()};
    std::vector<std::string> paths;
    const std::string why = write_failure_files(in_folder, static_cast<long>(n + 1), f.scenario,
                                                comments_of(f, options), commands, paths);
    if (!why.empty()) {
      f.result.verdict.message += " (its files could not be written: " + why + ")";
    } else {
      f.finding.replay = paths.back();
      std::string text;
      (void)read_text_file(paths.front(), text, error);
      f.finding.scenario = text;
    }
    f.finding.steps = steps_text(f.scenario);
    f.finding.count = f.scenario.count;
    for (const ScenarioPhase& phase : f.scenario.phases) {
      f.finding.phases.emplace_back(phase.from, phase_text(phase));
    }
    f.result.verdict.message = f.id + ": " + f.result.verdict.message;
    if (!options.quiet) {
      progress.line(
          f.id + " ... " + (f.finding.flaky() ? "FLAKY" : "FAILED") + " in run " +
          std::to_string(run) + (same > 1 ? " (and " + std::to_string(same - 1) + " more)" : "") +
          (f.finding.flaky() ? ", failing " + std::to_string(f.finding.failed) + " of 4 runs"
                             : ", shrunk in " + std::to_string(f.finding.shrink_runs) + " runs") +
          " to " + run_text(f.scenario) + ": " + f.finding.steps + "; " + f.result.verdict.message +
          (f.finding.replay.empty() ? "" : "; replay: " + f.finding.replay));
    }
  }
  progress.end();
  end_leftover_children();
  remove_empty_folder(folder);

  // The report: a row for each failure, or one row for a search that found none.
  std::deque<Case> rows;
  Report report;
  report.options = &options;
  report.explore = &summary;
  for (Found& f : found) {
    rows.push_back(Case{f.id.c_str(), f.scenario.count, Source::kCircle, {}, Ending::kWhole});
    f.result.finding = std::make_shared<const Finding>(f.finding);
    report.cases.push_back(&rows.back());
    report.results.push_back(f.result);
    ++report.failed;
  }
  if (rows.empty()) {
    rows.push_back(Case{"explore", 0, Source::kCircle, {}, Ending::kWhole});
    CaseResult none;
    none.judged = true;
    none.verdict.passed = !interrupted();
    none.interrupted = interrupted();
    none.expected = "no run fails";
    none.verdict.happened = std::to_string(summary.runs) + " runs, none failed";
    report.cases.push_back(&rows.back());
    report.results.push_back(none);
    (none.interrupted ? report.interrupted : report.passed) = 1;
  }
  report.seconds = static_cast<double>(now_us() - start) / 1e6;
  int status = report.failed > 0 ? kExitFailed : kExitPassed;
  if (!write_reports(report)) status = kExitBadArgument;
  if (interrupted()) {
    std::fprintf(stderr, "joint_grade: interrupted: the search ended after %ld runs\n",
                 summary.runs);
    status = kExitInterrupted;
  }
  char rate[64];
  std::snprintf(rate, sizeof rate, " (%.1f a second)",
                search_seconds > 0 ? static_cast<double>(summary.runs) / search_seconds : 0.0);
  std::printf("%ld runs%s, %s\n", summary.runs, rate,
              report.failed == 0 ? "no failure found"
                                 : (std::to_string(report.failed) +
                                    (report.failed == 1 ? " failure found" : " failures found"))
                                       .c_str());
  (void)std::fflush(stdout);  // ignored: the verdict is the exit status
  return status;
}

}  // namespace grade
