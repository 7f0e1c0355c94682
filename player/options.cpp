#include "options.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "arguments.h"
#include "option_table.h"
#include "scenario_plan.h"

namespace player {

namespace {

// The options that only mean something beside another one.
void check_combinations(OptionsRead& read) {
  PlayerOptions& options = read.options;
  if (read.motion_given && !options.replay.empty()) {
    cli::bad_argument("--motion and --replay are two sources; give one of them");
  }
  if (!options.frames.empty() && (read.motion_given || !options.replay.empty())) {
    cli::bad_argument("--frames is a source of its own; give one of --frames, --motion, --replay");
  }
  if (options.loop && options.replay.empty() && options.frames.empty() && !options.duration.given) {
    cli::bad_argument("--loop needs --replay, --frames or --duration");
  }
  if (!options.scenario.empty() && !read.fault_given.empty()) {
    cli::bad_argument(read.fault_given +
                      " and --scenario: with a scenario, its file alone gives the faults");
  }
  if (options.pacing == Pacing::kRecorded && options.replay.empty()) {
    cli::bad_argument("--push recorded needs --replay");
  }
  if (read.speed_given && options.pacing != Pacing::kRecorded) {
    cli::bad_argument("--speed needs --push recorded");
  }
  std::string error;
  if (!options.scenario.empty() && !load_scenario_plan(options.scenario, options.faults, error)) {
    fail(kExitBadArgument, "--scenario " + options.scenario + ": " + error);
  }
  if (options.faults.seed_given && !options.faults.random()) {
    cli::bad_argument(
        "--seed needs --slice N:V or --latency MS:JITTER, whose random choices it makes");
  }
}

}  // namespace

void fail(int status, const std::string& message) {
  std::fprintf(stderr, "joint_player: %s\n", message.c_str());
  std::exit(status);
}

PlayerOptions parse_options(int argc, char** argv) {
  PlayerOptions options;
  OptionsRead read{options, false, false, ""};
  const cli::Program program{"joint_player", JOINT_VERSION, usage_text};
  cli::read(program, option_table(), {}, argc, argv, read);
  check_combinations(read);
  if (!options.faults.seed_given) {
    // Shown as the run starts, so that a run worth repeating can be.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    options.faults.seed = static_cast<std::uint64_t>(
                              std::chrono::duration_cast<std::chrono::microseconds>(now).count()) %
                          2147483648ULL;
  }
  return options;
}

}  // namespace player
