#include "runner.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "explore_expectation.h"
#include "placeholders.h"
#include "report_text.h"

namespace grade {

namespace {

// Microseconds on a steady clock, for a case's times.
long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How many times a player that ends before it listens is started.
constexpr int kPlayerStarts = 3;

// How long a player may take to say where it listens, Wine's start included.
constexpr double kPlayerStartSeconds = 30;

// How long a player may take to write its departure line once the client has ended, and the
// send times of the frames it sent.
constexpr double kDepartureSeconds = 2;
constexpr double kFrameTimesSeconds = 2;

// A port bound on loopback but not listening: every connection to it is refused, and no
// other program can take it while the case runs.
class RefusingPort {
 public:
  RefusingPort() : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (socket_ == INVALID_SOCKET) return;
    keep_from_children(socket_);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      port_ = bound_port(socket_);
    }
  }
  ~RefusingPort() {
    if (socket_ != INVALID_SOCKET) (void)closesocket(socket_);  // ignored: the case is over
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  [[nodiscard]] int port() const { return port_; }

 private:
  SOCKET socket_;
  int port_ = -1;
};

// A case whose stream could not be served: failed, without a client run.
CaseResult not_served(const std::string& why) {
  CaseResult result;
  result.judged = true;
  result.verdict.happened = "not run";
  result.verdict.kind = Difference::kRun;
  result.verdict.message = "the case's stream could not be served: " + why;
  return result;
}

// A case a stop request ended before its verdict: neither passed nor failed.
CaseResult interrupted_case(const ClientRun& run) {
  CaseResult result;
  result.interrupted = true;
  result.run = run;
  result.verdict.happened = run.started ? "interrupted after " + seconds_field(run.seconds) + " s"
                                        : "interrupted before it started";
  result.verdict.message = "joint_grade was interrupted before the case ended";
  return result;
}

}  // namespace

Served served_of(const Case& c, const RunSettings& settings) {
  Served served;
  if (c.saved) {
    served.player_args =
        player_arguments(*c.saved, c.saved_file, folder_of(c.saved_file) + c.saved->frames_file);
    served.pushed = c.saved->push_hz > 0;
    served.expected = expectation_of(*c.saved);
    return served;
  }
  served.refused = c.source == Source::kRefused;
  if (c.source == Source::kEdges) {
    served.player_args = {"--frames", settings.edges_file};
  } else if (!served.refused) {
    served.player_args = {"--motion", "circle"};
  }
  served.player_args.insert(served.player_args.end(), c.player_args.begin(), c.player_args.end());
  served.pushed =
      std::find(c.player_args.begin(), c.player_args.end(), "--push") != c.player_args.end();
  Expectation& e = served.expected;
  e.count = c.count;
  e.whole = c.ending == Ending::kBroken ? c.lines : c.count;
  e.broken = c.ending == Ending::kBroken;
  e.timed = c.timed;
  e.rate = c.rate;
  e.frames.reserve(static_cast<std::size_t>(e.whole));
  for (long n = 0; n < e.whole; ++n) {
    if (c.source == Source::kEdges) {
      e.frames.push_back(settings.edges[static_cast<std::size_t>(n)]);
      continue;
    }
    std::string bytes = settings.circle[static_cast<std::size_t>(n % kCirclePeriod)]->bytes;
    std::size_t slot = 0;
    if (c.ending == Ending::kDamaged &&
        damage_frame(kDamagedCaseEvery, static_cast<std::uint64_t>(n), bytes, slot)) {
      e.frames.push_back(std::make_shared<const SentFrame>(sent_frame(bytes)));
      e.damaged.push_back({n, slot});
    } else {
      e.frames.push_back(settings.circle[static_cast<std::size_t>(n % kCirclePeriod)]);
    }
  }
  return served;
}

namespace {

// The case itself, its player ended as it returns.
CaseResult served_case(const Served& s, const RunSettings& settings,
                       const std::function<void(const ClientRun&)>& started) {
  std::unique_ptr<PlayerProcess> player;
  std::unique_ptr<RefusingPort> refusing;
  int port = -1;
  double player_start_seconds = 0;
  std::string error;
  if (s.refused) {
    refusing = std::make_unique<RefusingPort>();
    port = refusing->port();
    if (port < 0) return not_served("no port could be bound");
  } else {
    // The departure of a client from a pushed stream says whether it ended its sending side,
    // which ends such a stream: its player runs without --quiet, to write that line.
    std::vector<std::string> command = {settings.player, "--bind", "127.0.0.1", "--port", "0"};
    if (!s.pushed) command.emplace_back("--quiet");
    command.insert(command.end(), s.player_args.begin(), s.player_args.end());
    // A player that ended before it listened is started again, twice at most: under Wine, one
    // of many started at once has been seen to fail to make the window its waits need.
    const long long starting = now_us();
    for (int attempt = 1; attempt <= kPlayerStarts && !interrupted(); ++attempt) {
      player = std::make_unique<PlayerProcess>();
      port = player->start(command, kPlayerStartSeconds, error, true);
      if (port >= 0 || !player->ended_early()) break;
    }
    player_start_seconds = static_cast<double>(now_us() - starting) / 1e6;
    if (interrupted()) return interrupted_case(ClientRun{});
    if (port < 0) return not_served(error);
  }

  const PlaceholderValues values{"127.0.0.1", std::to_string(port),
                                 std::to_string(s.expected.count), settings.grading.timeout_text};
  std::vector<std::string> command;
  for (const std::string& arg : settings.command) {
    std::string expanded;
    // Checked before any case, so every argument expands.
    (void)expand_placeholders(arg, values, expanded, error);
    command.push_back(expanded);
  }
  CaseJudge judge(s.expected, settings.grading);
  CaseResult result;
  result.player_start_seconds = player_start_seconds;
  result.run = run_client(command, settings.grading.limit_seconds, judge, started);
  result.client_end_us = result.run.end_us;
  if (result.run.interrupted) return interrupted_case(result.run);
  result.verdict = judge.verdict(result.run, "");
  if (s.pushed && player != nullptr && !result.verdict.passed &&
      result.verdict.lines < s.expected.count) {
    // Frames missing: the player's departure line may tell why.
    const std::string departure = player->departure(kDepartureSeconds);
    if (!departure.empty()) result.verdict = judge.verdict(result.run, departure);
  }
  if (player != nullptr && judge.frames_for_lines() > 0) {
    judge.judge_latency(player->frame_times(judge.frames_for_lines(), kFrameTimesSeconds),
                        result.verdict);
  }
  result.judged = true;
  return result;
}

}  // namespace

CaseResult run_served(const Served& served, const RunSettings& settings,
                      const std::function<void(const ClientRun&)>& started) {
  const long long start = now_us();
  bool told = false;
  CaseResult result = served_case(served, settings, [&](const ClientRun& run) {
    told = true;
    started(run);
  });
  if (!told) started(ClientRun{});
  const long long end = now_us();
  result.expected = served.expected.passes(settings.grading.strict);
  result.case_seconds = static_cast<double>(end - start) / 1e6;
  if (result.run.started) {
    result.after_exit_seconds = static_cast<double>(end - result.client_end_us) / 1e6;
  }
  return result;
}

CaseResult run_case(const Case& c, const RunSettings& settings,
                    const std::function<void(const ClientRun&)>& started) {
  return run_served(served_of(c, settings), settings, started);
}

}  // namespace grade
