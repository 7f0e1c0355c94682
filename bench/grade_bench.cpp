// The cost of a grade: the whole battery of joint_grade against a client (by default the C
// example), --jobs at its default, in rounds. For each round: the wall time and the cases
// that take it, each case's overhead after its client's exit (its verdict and its player's
// end) and around it (its player's start too), and the CPU time of the grader and its
// players against the clients', from the system's accounting. Then, in as many rounds, the
// throughput of --explore against the same client: its runs a second, and the share of the
// runs' time that their players' starts take.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"

namespace {

const char kUsage[] =
    "usage: grade_bench [--rounds N] [--explore-runs M] [-- CLIENT_COMMAND...]\n"
    "Runs joint_grade's whole battery, --jobs at its default, against the client (default\n"
    "the C example, as joint_grade's placeholders give it its arguments) N times (default\n"
    "3), and prints each round's wall time, the slowest cases, each case's overhead after\n"
    "its client's exit, and the CPU of the grader and its players against the clients'.\n"
    "Then N searches of --explore --runs M (default 300; 0 for none): their runs a second\n"
    "and the share of the runs' time that the players' starts take.\n";

double cpu_of(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The cases whose wait is the client's own timeout, and the long one: outside the target.
bool outside_target(const std::string& id) {
  return id == "stream.long" || id == "ending.stall" || id == "ending.silent";
}

// The benchmark's rounds, as main runs them.
int run(int argc, char** argv) {
  int rounds = 3;
  long explore_runs = 300;
  std::vector<std::string> client = {JOINT_STREAM_PATH, "{host}", "{port}", "{count}", "{timeout}"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    } else if (arg == "--explore-runs" && i + 1 < argc) {
      explore_runs = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--") {
      client.assign(argv + i + 1, argv + argc);
      break;
    } else {
      std::fputs(kUsage, arg == "--help" ? stdout : stderr);
      return arg == "--help" ? 0 : 2;
    }
  }
  if (rounds < 1 || explore_runs < 0 || client.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* dir = std::getenv("TMPDIR");
  const std::string json = std::string(dir != nullptr ? dir : "/tmp") + "/grade_bench.json";
  std::printf("%-6s %8s %10s %10s %10s %8s  %s\n", "round", "wall s", "grader s", "client s",
              "ratio", "worst", "the slowest cases; each case's overhead after its client's exit");
  int status = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::vector<std::string> command = {
        JOINT_GRADE_PATH, "--player", JOINT_PLAYER_PATH, "--quiet", "--json", json, "--"};
    command.insert(command.end(), client.begin(), client.end());
    const auto start = Clock::now();
    BenchProcess grade(command);
    if (!grade.started() || !grade.ended_by(start + std::chrono::minutes(10))) {
      std::fprintf(stderr, "grade_bench: joint_grade did not run to its end\n");
      return 1;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const nlohmann::json report = nlohmann::json::parse(file_text(json), nullptr, false);
    if (!report.is_object()) {
      std::fprintf(stderr, "grade_bench: joint_grade wrote no report\n");
      return 1;
    }
    // Every process joint_grade waited for, the players and the clients, counts in its
    // children's time; the clients' own joint_grade counted for each.
    double clients = 0;
    double worst_after = 0;
    double worst_around = 0;
    std::string worst_case;
    std::vector<std::pair<double, std::string>> slowest;
    std::string overheads;
    for (const auto& c : report["cases"]) {
      const std::string id = c["id"];
      clients += c["client_cpu_seconds"].get<double>();
      const double after = c["after_exit_seconds"];
      const double around = c["case_seconds"].get<double>() - c["seconds"].get<double>();
      slowest.emplace_back(c["case_seconds"].get<double>(), id);
      char shown[96];
      std::snprintf(shown, sizeof shown, "%s %.3f (%.3f)", id.c_str(), after, around);
      overheads += std::string(overheads.empty() ? "" : ", ") + shown;
      if (!outside_target(id) && after > worst_after) {
        worst_after = after;
        worst_case = id;
      }
      if (!outside_target(id)) worst_around = std::max(worst_around, around);
    }
    std::sort(slowest.rbegin(), slowest.rend());
    const double total = cpu_of(grade.usage());
    const double grader = total - clients;
    std::printf("%-6d %8.2f %10.3f %10.3f %10.3f %8.3f  %s %.2f, %s %.2f, %s %.2f\n", round, wall,
                grader, clients, grader / clients, worst_after, slowest[0].second.c_str(),
                slowest[0].first, slowest[1].second.c_str(), slowest[1].first,
                slowest[2].second.c_str(), slowest[2].first);
    std::printf("       after exit (and around the client), s: %s\n", overheads.c_str());
    std::printf(
        "       worst after exit outside stream.long and the timeouts: %s %.3f s; "
        "around: %.3f s; %ld passed, %ld failed\n",
        worst_case.c_str(), worst_after, worst_around, report["passed"].get<long>(),
        report["failed"].get<long>());
    if (report["failed"].get<long>() > 0) status = 1;
  }
  if (explore_runs > 0) {
    std::printf("%-6s %8s %6s %13s %10s %10s  %s\n", "search", "wall s", "runs", "runs a second",
                "run ms", "start ms", "the players' starts, of the runs' time");
  }
  const std::string out = std::string(dir != nullptr ? dir : "/tmp") + "/grade_bench_explore";
  for (int round = 1; explore_runs > 0 && round <= rounds; ++round) {
    // A search refuses a folder that holds an earlier one's failures; none is expected.
    std::remove(out.c_str());
    std::vector<std::string> command = {JOINT_GRADE_PATH,
                                        "--player",
                                        JOINT_PLAYER_PATH,
                                        "--quiet",
                                        "--explore",
                                        "--runs",
                                        std::to_string(explore_runs),
                                        "--explore-out",
                                        out,
                                        "--json",
                                        json,
                                        "--"};
    command.insert(command.end(), client.begin(), client.end());
    const auto start = Clock::now();
    BenchProcess grade(command);
    if (!grade.started() || !grade.ended_by(start + std::chrono::minutes(10))) {
      std::fprintf(stderr, "grade_bench: joint_grade --explore did not run to its end\n");
      return 1;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const nlohmann::json report = nlohmann::json::parse(file_text(json), nullptr, false);
    if (!report.is_object() || !report.contains("explore")) {
      std::fprintf(stderr, "grade_bench: joint_grade --explore wrote no report\n");
      return 1;
    }
    const nlohmann::json& e = report["explore"];
    const auto runs = static_cast<double>(e["runs"].get<long>());
    std::printf("%-6d %8.2f %6ld %13.1f %10.1f %10.2f  %.1f %% (%ld failed)\n", round, wall,
                e["runs"].get<long>(), e["runs_per_second"].get<double>(),
                1000 * e["run_seconds"].get<double>() / runs,
                1000 * e["player_start_seconds"].get<double>() / runs,
                100 * e["player_start_share"].get<double>(), report["failed"].get<long>());
    if (report["failed"].get<long>() > 0) status = 1;
  }
  std::remove(json.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "grade_bench: %s\n", e.what());
    return 1;
  }
}
