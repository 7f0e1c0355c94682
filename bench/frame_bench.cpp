// What serving the joint stream costs a server, side by side with references that do the
// least the stream needs: a C program that sends a frame made in advance as 42 sends of 8
// bytes, as joint_server does, and one that sends it at once, the loopback's limit. Every
// server and reference is started as a program of its own, in turn within each round.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "measurements.h"
#include "median.h"

namespace {

constexpr int kInFlight = 64;

struct Contender {
  std::string label;
  Command command;
};

// One contender's figures in one round.
struct Figures {
  RoundTrips round_trips;
  double pipelined_fps = 0;
  double cycle_ms = 0;  // the median of the round's cycles
  double loop_per_s = 0;
};

// A line of the tables: what it shows, where it is in Figures, how it is printed.
struct Row {
  const char* name;
  double (*of)(const Figures&);
  const char* format;
};

const Row kRows[] = {
    {"round-trip frames/s", [](const Figures& f) { return f.round_trips.frames_per_second; },
     "%11.0f"},
    {"round-trip p50 latency, us", [](const Figures& f) { return f.round_trips.p50_us; }, "%11.1f"},
    {"round-trip p99 latency, us", [](const Figures& f) { return f.round_trips.p99_us; }, "%11.1f"},
    {"round-trip max latency, us", [](const Figures& f) { return f.round_trips.max_us; }, "%11.1f"},
    {"pipelined frames/s, 64 in flight", [](const Figures& f) { return f.pipelined_fps; },
     "%11.0f"},
    {"server CPU per frame, us", [](const Figures& f) { return f.round_trips.cpu_us_per_frame; },
     "%11.2f"},
    {"start -> first frame -> exit, ms", [](const Figures& f) { return f.cycle_ms; }, "%11.3f"},
    {"shell-loop clients/s", [](const Figures& f) { return f.loop_per_s; }, "%11.1f"},
    {"peak resident memory, KiB", [](const Figures& f) { return f.round_trips.peak_rss_kib; },
     "%11.0f"},
};

struct Options {
  int frames = 20000;
  int rounds = 5;
  int cycles = 50;
  int clients = 200;
  int busy = 0;
  std::vector<Command> servers;
};

// Says how to run it, on out, and gives the exit status to end with.
int usage_text(const char* program, FILE* out, int status) {
  std::fprintf(
      out,
      "usage: %s [--frames N] [--rounds N] [--cycles N] [--clients N] [--busy N]\n"
      "          [-- SERVER_COMMAND... [-- SERVER_COMMAND...]...]\n"
      "Serves each server (by default %s) and two references on port 1433, in turn, in\n"
      "every round: N request -> frame round trips (default 20000), N frames with %d requests\n"
      "in flight, N start -> first frame -> exit cycles (default 50), N clients of the shell\n"
      "loop `while :; do SERVER; done` (default 200, at least 2). --rounds: default 5.\n"
      "--busy N: N threads spin throughout, for figures on a loaded machine.\n",
      program, JOINT_SERVER_PATH, kInFlight);
  return status;
}

// Reads the options into options; false on one it cannot use.
bool read_options(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i < argc && std::string(argv[i]) != "--"; i += 2) {
    const std::string name = argv[i];
    int* field = name == "--frames"    ? &options.frames
                 : name == "--rounds"  ? &options.rounds
                 : name == "--cycles"  ? &options.cycles
                 : name == "--clients" ? &options.clients
                 : name == "--busy"    ? &options.busy
                                       : nullptr;
    if (field == nullptr || i + 1 == argc) return false;
    char* end = nullptr;
    const long value = std::strtol(argv[i + 1], &end, 10);
    if (*end != '\0' || value < (field == &options.busy ? 0 : 1) || value > 100000000L) {
      return false;
    }
    *field = static_cast<int>(value);
  }
  for (; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      options.servers.emplace_back();
    } else {
      options.servers.back().emplace_back(argv[i]);
    }
  }
  if (options.servers.empty()) options.servers.push_back({JOINT_SERVER_PATH});
  return options.clients >= 2 && options.busy <= 1024 &&
         std::none_of(options.servers.begin(), options.servers.end(),
                      [](const Command& c) { return c.empty(); });
}

// Measures contender for one round; false, having said why, if it failed.
bool measure(const Contender& contender, const Options& options, Figures& figures) {
  std::vector<double> cycles;
  for (int i = 0; i < options.cycles; ++i) {
    double cycle_ms = 0;
    if (!time_start_to_exit(contender.command, cycle_ms)) return false;
    cycles.push_back(cycle_ms);
  }
  figures.cycle_ms = median(cycles);
  return time_round_trips(contender.command, options.frames, figures.round_trips) &&
         time_pipelined(contender.command, options.frames, kInFlight, figures.pipelined_fps) &&
         time_shell_loop(contender.command, options.clients, figures.loop_per_s);
}

// The heading of a table: a column a contender.
void print_columns(const std::vector<Contender>& contenders) {
  std::printf("%-34s", "");
  for (const Contender& c : contenders) std::printf(" %10s", c.label.c_str());
  std::printf("\n");
}

// The medians of every row, each under the median of the rounds' ratios to the reference.
void print_summary(const std::vector<Contender>& contenders,
                   const std::vector<std::vector<Figures>>& rounds, std::size_t reference) {
  std::printf("\nmedians of %zu rounds; \"vs %s\": the median of the rounds' ratios to it\n",
              rounds.size(), contenders[reference].label.c_str());
  print_columns(contenders);
  for (const Row& row : kRows) {
    std::printf("%-34s", row.name);
    // Each round's figure of contender c, or its ratio to the reference's.
    const auto per_round = [&](std::size_t c, bool ratio) {
      std::vector<double> values(rounds.size());
      std::transform(rounds.begin(), rounds.end(), values.begin(), [&](const auto& round) {
        return row.of(round[c]) / (ratio ? row.of(round[reference]) : 1);
      });
      return values;
    };
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      std::printf(row.format, median(per_round(c, false)));
    }
    std::printf("\n%-34s", ("  vs " + contenders[reference].label).c_str());
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      std::printf(" %#10.3g", median(per_round(c, true)));
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc == 2 && std::string(argv[1]) == "--help") return usage_text(argv[0], stdout, 0);
  if (!read_options(argc, argv, options)) return usage_text(argv[0], stderr, 2);

  std::vector<Contender> contenders;
  for (std::size_t i = 0; i < options.servers.size(); ++i) {
    const std::string number = options.servers.size() > 1 ? " " + std::to_string(i + 1) : "";
    contenders.push_back({"server" + number, options.servers[i]});
  }
  const std::size_t reference = contenders.size();
  contenders.push_back({"42 sends", {REFERENCE_42_SENDS_PATH}});
  contenders.push_back({"1 send", {REFERENCE_ONE_SEND_PATH}});

  std::atomic<bool> done{false};
  std::vector<std::thread> busy;
  busy.reserve(static_cast<std::size_t>(options.busy));
  for (int i = 0; i < options.busy; ++i) {
    busy.emplace_back([&done] {
      while (!done.load(std::memory_order_relaxed)) {
      }
    });
  }

  std::printf(
      "%d rounds, each with %d start-exit cycles, %d round trips, %d pipelined frames "
      "(%d in flight) and %d shell-loop clients for each in turn%s\n",
      options.rounds, options.cycles, options.frames, options.frames, kInFlight, options.clients,
      options.busy > 0 ? ", beside busy threads" : "");
  for (const Contender& c : contenders) {
    std::string command;
    for (const std::string& word : c.command) command += " " + word;
    std::printf("  %-10s%s\n", c.label.c_str(), command.c_str());
  }
  std::vector<std::vector<Figures>> rounds;
  int status = 0;
  for (int round = 0; round < options.rounds && status == 0; ++round) {
    std::vector<Figures> figures(contenders.size());
    // Each round starts with the next contender, so none is always first or last.
    for (std::size_t i = 0; i < contenders.size() && status == 0; ++i) {
      const std::size_t c = (i + static_cast<std::size_t>(round)) % contenders.size();
      if (!measure(contenders[c], options, figures[c])) {
        std::fprintf(stderr, "frame_bench: round %d, %s failed\n", round + 1,
                     contenders[c].label.c_str());
        status = 1;
      }
    }
    if (status != 0) break;
    std::printf("\nround %d\n", round + 1);
    print_columns(contenders);
    for (const Row& row : kRows) {
      std::printf("%-34s", row.name);
      for (const Figures& f : figures) std::printf(row.format, row.of(f));
      std::printf("\n");
    }
    rounds.push_back(figures);
  }
  done = true;
  for (std::thread& t : busy) t.join();
  if (status == 0) print_summary(contenders, rounds, reference);
  return status;
}
