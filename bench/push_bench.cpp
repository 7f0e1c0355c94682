// How joint_player pushes frames at a rate to many clients, measured side by side in one run
// against a minimal single-threaded epoll server in C (push_reference) doing the same: 1,000
// clients, each pushed 120 frames a second by default. For each server it gives the CPU
// time per frame received, and the worst lateness the server saw at its sending side, from
// when a frame fell due to when the socket took its last byte (the player reports it with
// --report-lateness, the reference always). The player runs twice in each round: without a
// scenario, and with one whose only step is "from 0 none", which must cost nothing. Every
// byte that arrives is checked; the smoke test in the test command checks bytes, never times.
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "announced_port.h"
#include "arguments.h"
#include "bench_start.h"
#include "child_process.h"
#include "cpu_seconds.h"
#include "expected_frame.h"
#include "median.h"
#include "port_1433.h"
#include "test_limits.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a run measures, from the command line.
struct Settings {
  long clients = 1000;
  double hz = 120;
  double warm_seconds = 2;
  double seconds = 10;
  long rounds = 3;
  // Threads reading the clients, each a share: enough that the clients keep up with the
  // servers, few enough not to crowd them off the cores.
  long readers = 1;
  std::vector<std::string> player{JOINT_PLAYER_PATH};
};

// One connected client: where in the frame its next byte falls, and whether every byte so
// far was the fixed frame's.
struct Client {
  Socket socket;
  std::size_t offset = 0;
  std::uint64_t bytes = 0;
  bool wrong = false;
};

// What one server did in one round.
struct Result {
  double cpu_us_per_frame = 0;
  double frames_per_second = 0;  // received by all the clients together
  double worst_late_us = -1;     // from the server's own report
  bool ok = false;
};

// Reads whatever the clients' sockets hold until deadline, checking it; false if a client's
// connection ended or a byte was wrong.
bool read_until(int epoll, std::vector<Client>& clients, Clock::time_point deadline) {
  epoll_event events[256];
  char bytes[16384];
  while (Clock::now() < deadline) {
    const int ready = epoll_wait(epoll, events, 256, 10);
    if (ready < 0) return false;
    for (int i = 0; i < ready; ++i) {
      Client& c = clients[events[i].data.u32];
      const ssize_t n = recv(c.socket.fd(), bytes, sizeof bytes, MSG_DONTWAIT);
      if (n <= 0) {
        if (n < 0 && errno == EAGAIN) continue;
        std::fprintf(stderr, "a client's connection ended after %llu bytes\n",
                     static_cast<unsigned long long>(c.bytes));
        return false;
      }
      for (std::size_t k = 0; k < static_cast<std::size_t>(n);) {
        const std::size_t piece =
            std::min(static_cast<std::size_t>(n) - k, kFrame.size() - c.offset);
        if (kFrame.compare(c.offset, piece, bytes + k, piece) != 0) c.wrong = true;
        c.offset = (c.offset + piece) % kFrame.size();
        k += piece;
      }
      c.bytes += static_cast<std::uint64_t>(n);
      if (c.wrong) {
        std::fprintf(stderr, "a client got a byte that is not the fixed frame's\n");
        return false;
      }
    }
  }
  return true;
}

std::uint64_t frames_of(const std::vector<Client>& clients) {
  std::uint64_t bytes = 0;
  for (const Client& c : clients) bytes += c.bytes;
  return bytes / kFrame.size();
}

// The worst lateness a server reported at its end, in microseconds; -1 if it said none.
double reported_lateness(const std::string& output) {
  static const std::regex line("the latest ([0-9]+) us after it fell due");
  std::smatch match;
  if (!std::regex_search(output, match, line)) return -1;
  return std::stod(match[1].str());
}

// The clients one reading thread serves: its own epoll set, and what they got.
struct Reader {
  std::vector<Client> clients;
  int epoll = -1;
  bool ok = false;
  std::uint64_t frames_before = 0;  // by the end of the warm-up
  std::uint64_t frames_after = 0;   // by the end of the measured span
};

// One server's round: its clients connected, read through the warm-up, then measured.
Result measure(const std::vector<std::string>& command, const Settings& settings) {
  Result result;
  ChildProcess server(command);
  const int port = await_announced_port(server, kStartLimit);
  if (port < 0) {
    std::fprintf(stderr, "%s did not listen: %s\n", command[0].c_str(),
                 server.standard_error().c_str());
    return result;
  }
  const auto reader_count = static_cast<std::size_t>(settings.readers);
  std::vector<Reader> readers(reader_count);
  for (Reader& r : readers) r.epoll = epoll_create1(EPOLL_CLOEXEC);
  bool connected = true;
  for (long i = 0; connected && i < settings.clients; ++i) {
    Reader& r = readers[static_cast<std::size_t>(i) % reader_count];
    r.clients.emplace_back();
    Client& c = r.clients.back();
    c.socket = connect_once(0, port);
    epoll_event want{};
    want.events = EPOLLIN;
    want.data.u32 = static_cast<std::uint32_t>(r.clients.size() - 1);
    connected = c.socket.valid() && epoll_ctl(r.epoll, EPOLL_CTL_ADD, c.socket.fd(), &want) == 0;
    if (!connected) std::fprintf(stderr, "client %ld could not connect\n", i + 1);
  }
  const auto warm_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(settings.warm_seconds));
  const auto end = warm_end + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(settings.seconds));
  std::vector<std::thread> threads;
  if (connected) {
    for (Reader& r : readers) {
      threads.emplace_back([&r, warm_end, end] {
        r.ok = read_until(r.epoll, r.clients, warm_end);
        r.frames_before = frames_of(r.clients);
        r.ok = r.ok && read_until(r.epoll, r.clients, end);
        r.frames_after = frames_of(r.clients);
      });
    }
    std::this_thread::sleep_until(warm_end);
  }
  const double cpu_before = cpu_seconds(server.pid());
  const auto start = Clock::now();
  if (connected) std::this_thread::sleep_until(end);
  const double cpu = cpu_seconds(server.pid()) - cpu_before;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::thread& t : threads) t.join();
  bool ok = connected;
  double frames = 0;
  for (Reader& r : readers) {
    ok = ok && r.ok;
    frames += static_cast<double>(r.frames_after - r.frames_before);
    close(r.epoll);
  }
  server.stop(SIGINT);
  result.worst_late_us = reported_lateness(server.standard_output());
  if (!ok || frames <= 0 || result.worst_late_us < 0) {
    std::fprintf(stderr, "%s: no frames measured or no lateness reported: %s\n", command[0].c_str(),
                 server.standard_output().c_str());
    return result;
  }
  result.cpu_us_per_frame = 1e6 * cpu / frames;
  result.frames_per_second = frames / elapsed;
  result.ok = true;
  return result;
}

const char kUsage[] =
    "usage: push_bench [--clients N] [--hz HZ] [--seconds S] [--warm-seconds S] [--rounds N]\n"
    "       [--readers N] [-- PLAYER_COMMAND...]\n"
    "Pushes HZ frames a second (default 120) to each of N clients (default 1000) from the\n"
    "player (by default " JOINT_PLAYER_PATH
    ")\nand from push_reference, a minimal epoll server, in turn, each round; measures each\n"
    "server's CPU time per frame over S seconds (default 10) after a warm-up (default 2),\n"
    "and the worst lateness each reports. The player runs without and with a scenario of one\n"
    "step, \"from 0 none\". The clients are read by N threads (default 1).\n";

// Each option takes a number; false for anything else.
bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--") {
      settings.player.assign(argv + i + 1, argv + argc);
      return !settings.player.empty();
    }
    char* end = nullptr;
    const double value = i + 1 < argc ? std::strtod(argv[++i], &end) : 0;
    if (end == nullptr || *end != '\0' || !(value > 0 && value <= 1e6)) return false;
    if (option == "--clients" && value <= 10000) {
      settings.clients = static_cast<long>(value);
    } else if (option == "--hz" && value <= 10000) {
      settings.hz = value;
    } else if (option == "--seconds") {
      settings.seconds = value;
    } else if (option == "--warm-seconds") {
      settings.warm_seconds = value;
    } else if (option == "--readers" && value <= 64) {
      settings.readers = static_cast<long>(value);
    } else if (option == "--rounds") {
      settings.rounds = static_cast<long>(value);
    } else {
      return false;
    }
  }
  return true;
}

// The rounds and the figures; the exit status.
int run(const Settings& settings) {
  prepare_for_many_clients();
  const char* dir = std::getenv("TMPDIR");
  const std::string scenario = std::string(dir != nullptr ? dir : "/tmp") + "/push_bench_none";
  std::ofstream(scenario) << "from 0 none\n";
  const std::string hz = cli::number_text(settings.hz);
  std::vector<std::string> player = on_a_port_of_its_own(
      settings.player, {"--quiet", "--max-clients", std::to_string(settings.clients), "--push", hz,
                        "--report-lateness"});
  std::vector<std::string> with_scenario = player;
  with_scenario.insert(with_scenario.end(), {"--scenario", scenario});
  const std::vector<std::string> reference{PUSH_REFERENCE_PATH, hz};
  const std::vector<std::vector<std::string>> commands{reference, player, with_scenario};
  const char* names[] = {"reference", "player", "player, scenario 'from 0 none'"};

  std::printf(
      "%ld clients, %s frames/s each (%.0f/s in all), %.1f s measured after %.1f s, "
      "%ld rounds\n",
      settings.clients, hz.c_str(), static_cast<double>(settings.clients) * settings.hz,
      settings.seconds, settings.warm_seconds, settings.rounds);
  std::printf("%-6s %-32s %12s %14s %14s\n", "round", "server", "CPU us/frame", "frames/s",
              "worst late us");
  std::vector<std::vector<Result>> results(commands.size());
  bool ok = true;
  for (long round = 1; ok && round <= settings.rounds; ++round) {
    // Each round starts with another of them, so that none always runs on a fresher machine.
    for (std::size_t k = 0; ok && k < commands.size(); ++k) {
      const std::size_t which = (k + static_cast<std::size_t>(round - 1)) % commands.size();
      const Result r = measure(commands[which], settings);
      ok = r.ok;
      results[which].push_back(r);
      std::printf("%-6ld %-32s %12.2f %14.0f %14.0f\n", round, names[which], r.cpu_us_per_frame,
                  r.frames_per_second, r.worst_late_us);
      (void)std::fflush(stdout);  // ignored: the figures come at the end too
    }
  }
  (void)std::remove(scenario.c_str());
  if (!ok) return 1;
  std::printf("\nmedians:\n");
  std::vector<double> cpu(commands.size());
  for (std::size_t k = 0; k < commands.size(); ++k) {
    std::vector<double> per_frame;
    std::vector<double> late;
    for (const Result& r : results[k]) {
      per_frame.push_back(r.cpu_us_per_frame);
      late.push_back(r.worst_late_us);
    }
    cpu[k] = median(per_frame);
    std::printf("%-39s %12.2f %14s %14.0f (worst of the rounds %.0f)\n", names[k], cpu[k], "",
                median(late), *std::max_element(late.begin(), late.end()));
  }
  // Each round's ratio, then their median, as the machine is shared and noisy.
  std::vector<double> to_reference;
  std::vector<double> scenario_cost;
  for (std::size_t r = 0; r < results[0].size(); ++r) {
    to_reference.push_back(results[1][r].cpu_us_per_frame / results[0][r].cpu_us_per_frame);
    scenario_cost.push_back(results[2][r].cpu_us_per_frame / results[1][r].cpu_us_per_frame);
  }
  std::printf("player / reference CPU per frame: %.3f (rounds %.3f to %.3f)\n",
              median(to_reference), *std::min_element(to_reference.begin(), to_reference.end()),
              *std::max_element(to_reference.begin(), to_reference.end()));
  std::printf("scenario / none CPU per frame:    %.3f (rounds %.3f to %.3f)\n",
              median(scenario_cost), *std::min_element(scenario_cost.begin(), scenario_cost.end()),
              *std::max_element(scenario_cost.begin(), scenario_cost.end()));
  std::printf("one period at %s Hz: %.0f us\n", hz.c_str(), 1e6 / settings.hz);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = settings_or_exit(argc, argv, kUsage, parse);
  try {
    return run(settings);
  } catch (const std::exception& e) {
    // A thread or a file the run could not have: the benchmark ends with why.
    std::fprintf(stderr, "push_bench: %s\n", e.what());
    return 1;
  }
}
