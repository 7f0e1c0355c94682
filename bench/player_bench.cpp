// How joint_player holds up, measured side by side in one run against minimal references
// written here: one client's round trips against a server that sends each frame in one send;
// 64 clients round-tripping at once against a single-thread poll server; what 1,000 idle
// connected clients cost it in CPU and memory; and how one healthy client fares beside idle
// clients and clients that stopped reading, against another build of the player if given. Every
// frame is checked; nothing is timed in the tests, which run it only as a smoke test.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "announced_port.h"
#include "bench_start.h"
#include "child_process.h"
#include "client_io.h"
#include "cpu_seconds.h"
#include "expected_frame.h"
#include "median.h"
#include "port_1433.h"
#include "test_limits.h"

namespace {

using Clock = std::chrono::steady_clock;

// One whole frame, waited for without a deadline (this is the loop being timed), and whether
// it is the expected one.
bool expected_frame_comes(int fd) {
  char frame[336];
  return recv(fd, frame, sizeof frame, MSG_WAITALL) == static_cast<ssize_t>(sizeof frame) &&
         kFrame.compare(0, sizeof frame, frame, sizeof frame) == 0;
}

// One client's part: the first frame, then frames round trips, every frame checked.
bool round_trips(int fd, int frames) {
  if (!expected_frame_comes(fd)) return false;
  for (int i = 0; i < frames; ++i) {
    if (send(fd, "r", 1, MSG_NOSIGNAL) != 1 || !expected_frame_comes(fd)) return false;
  }
  return true;
}

// clients connections to port, each on a thread of its own, all starting together: the
// frames per second they got together, or 0 if a frame was wrong or missing.
double aggregate_rate(int port, int clients, int frames) {
  std::vector<Socket> sockets;
  sockets.reserve(static_cast<size_t>(clients));
  for (int i = 0; i < clients; ++i) {
    sockets.push_back(connect_once(0, port));
    if (!sockets.back().valid()) return 0;
  }
  std::atomic<bool> go{false};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  threads.reserve(sockets.size());
  for (const Socket& s : sockets) {
    threads.emplace_back([&go, &failed, fd = s.fd(), frames] {
      while (!go) std::this_thread::yield();
      if (!round_trips(fd, frames)) ++failed;
    });
  }
  const auto start = Clock::now();
  go = true;
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed > 0) {
    std::fprintf(stderr, "%d of %d clients did not get their frames\n", failed.load(), clients);
    return 0;
  }
  return static_cast<double>(clients) * frames / seconds;
}

// A listener on 127.0.0.1 at a port the system picks, and that port.
Socket reference_listener(int& port) {
  Socket listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (!listener.valid() || bind(listener.fd(), reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
      listen(listener.fd(), 1024) != 0 ||
      getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    std::perror("reference server");
    return {};
  }
  port = ntohs(addr.sin_port);
  return listener;
}

void no_delay(int fd) {
  const int on = 1;
  // Ignored: a reference without it is only slower, which the figures would show.
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The one-client reference: the whole frame in one send, as soon as a byte comes.
[[noreturn]] void serve_one_send(int listener) {
  const int client = accept(listener, nullptr, nullptr);
  no_delay(client);
  char request = 0;
  bool alive = send_bytes(client, kFrame);
  while (alive && recv(client, &request, 1, 0) == 1) alive = send_bytes(client, kFrame);
  _exit(0);
}

// The many-client reference: one thread, one poll over every connection, a frame in one send
// for each byte read; it ends once clients have come and gone.
[[noreturn]] void serve_with_poll(int listener, int clients) {
  std::vector<pollfd> fds{{listener, POLLIN, 0}};
  int accepted = 0;
  char requests[4096];
  while (accepted < clients || fds.size() > 1) {
    if (poll(fds.data(), fds.size(), -1) < 0) _exit(1);
    for (size_t i = fds.size() - 1; i >= 1; --i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = recv(fds[i].fd, requests, sizeof requests, 0);
      bool alive = n > 0;
      for (ssize_t r = 0; alive && r < n; ++r) alive = send_bytes(fds[i].fd, kFrame);
      if (!alive) {
        close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i));
      }
    }
    if ((fds[0].revents & POLLIN) != 0 && accepted < clients) {
      const int client = accept(listener, nullptr, nullptr);
      if (client >= 0) {
        no_delay(client);
        send_bytes(client, kFrame);
        fds.push_back({client, POLLIN, 0});
        ++accepted;
      }
    }
  }
  _exit(0);
}

// A reference server in a child process: its rate for clients clients of frames each.
double reference_rate(int clients, int frames) {
  int port = 0;
  Socket listener = reference_listener(port);
  if (!listener.valid()) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    if (clients == 1) serve_one_send(listener.fd());
    serve_with_poll(listener.fd(), clients);
  }
  listener.close();
  const double rate = aggregate_rate(port, clients, frames);
  int status = 0;
  waitpid(pid, &status, 0);
  return rate;
}

std::vector<std::string> player_command(const std::vector<std::string>& command, int max_clients) {
  return on_a_port_of_its_own(command, {"--quiet", "--max-clients", std::to_string(max_clients)});
}

// The player's rate for clients clients of frames each.
double player_rate(const std::vector<std::string>& command, int clients, int frames) {
  ChildProcess player(player_command(command, clients));
  const int port = await_announced_port(player, kStartLimit);
  if (port < 0) {
    std::fprintf(stderr, "the player did not listen: %s\n", player.standard_error().c_str());
    return 0;
  }
  return aggregate_rate(port, clients, frames);
}

// A running process's resident memory in KiB, from /proc.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// idle clients connected to the player, each with its first frame, then left alone for
// seconds: its share of a core and its resident memory over that time.
bool measure_idle(const std::vector<std::string>& command, int clients, double seconds) {
  ChildProcess player(player_command(command, clients));
  const int port = await_announced_port(player, kStartLimit);
  if (port < 0) return false;
  std::vector<Socket> sockets;
  sockets.reserve(static_cast<size_t>(clients));
  for (int i = 0; i < clients; ++i) {
    sockets.push_back(connect_once(0, port));
    if (!sockets.back().valid() || !expected_frame_comes(sockets.back().fd())) {
      std::fprintf(stderr, "client %d of %d got no frame\n", i + 1, clients);
      return false;
    }
  }
  const double before = cpu_seconds(player.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double used = cpu_seconds(player.pid()) - before;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%d idle clients for %.1f s: player %.2f %% of a core, %.1f MiB resident\n", clients,
              elapsed, 100 * used / elapsed,
              static_cast<double>(resident_kib(player.pid())) / 1024);
  return true;
}

// Clients that cost the player nothing but their place: connected, first frame read, quiet.
bool add_idle(int port, int count, std::vector<Socket>& others) {
  for (int i = 0; i < count; ++i) {
    others.push_back(connect_once(0, port));
    if (!others.back().valid() || !expected_frame_comes(others.back().fd())) return false;
  }
  return true;
}

// Clients that asked for far more frames than they read, and then read none: more than the
// player and the system together hold for them (100,000 frames, 33.6 MB), so that the
// player's output for each stays full, and its socket too, for as long as they stay.
bool add_stuck(int port, int count, std::vector<Socket>& others) {
  const std::string requests(100000, 'r');
  for (int i = 0; i < count; ++i) {
    others.push_back(connect_once(4096, port));
    if (!others.back().valid() || !send_bytes(others.back().fd(), requests)) return false;
  }
  // Long enough for the player to read their requests and fill what each can hold: what is
  // measured is what they cost once they have stopped, not their flood of requests.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000 + 5 * count));
  return true;
}

// One healthy client's round trips, on a connection of its own: frames a second, 0 if one
// was wrong or missing.
double healthy_rate(int port, int frames) {
  const Socket s = connect_once(0, port);
  if (!s.valid()) return 0;
  const auto start = Clock::now();
  if (!round_trips(s.fd(), frames)) return 0;
  return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

// In one player run: the healthy client's rate alone, then beside count others made by add;
// the second as a ratio of the first, or 0 if something failed.
double ratio_beside(const std::vector<std::string>& command, int count, int frames,
                    bool (*add)(int, int, std::vector<Socket>&)) {
  ChildProcess player(player_command(command, count + 1));
  const int port = await_announced_port(player, kStartLimit);
  if (port < 0) {
    std::fprintf(stderr, "the player did not listen: %s\n", player.standard_error().c_str());
    return 0;
  }
  const double alone = healthy_rate(port, frames);
  std::vector<Socket> others;
  others.reserve(static_cast<std::size_t>(count));
  if (!add(port, count, others)) {
    std::fprintf(stderr, "the other clients could not all connect\n");
    return 0;
  }
  const double beside = healthy_rate(port, frames);
  return alone > 0 ? beside / alone : 0;
}

// A healthy client's rate beside idle clients and beside clients that stopped reading, as a
// ratio to its rate alone in the same run, for the player and, when given, the one to compare
// it with, run after run in turn; false if a frame was wrong or missing.
bool compare_beside(const std::vector<std::string>& command,
                    const std::vector<std::string>& baseline, const std::vector<long>& idle,
                    const std::vector<long>& stuck, int frames, int rounds) {
  std::printf(
      "one healthy client beside others: its round trips (%d a round) as a ratio to its\n"
      "rate alone in the same run, the median of %d rounds\n",
      frames, rounds);
  std::printf("%-22s %10s %10s\n", "beside", baseline.empty() ? "" : "baseline", "player");
  struct Kind {
    const char* name;
    const std::vector<long>& counts;
    bool (*add)(int, int, std::vector<Socket>&);
  };
  for (const Kind& kind :
       {Kind{"idle clients", idle, add_idle}, Kind{"stuck readers", stuck, add_stuck}}) {
    for (const long count : kind.counts) {
      std::vector<double> player_ratios;
      std::vector<double> baseline_ratios;
      for (int round = 0; round < rounds; ++round) {
        if (!baseline.empty()) {
          baseline_ratios.push_back(
              ratio_beside(baseline, static_cast<int>(count), frames, kind.add));
          if (baseline_ratios.back() <= 0) return false;
        }
        player_ratios.push_back(ratio_beside(command, static_cast<int>(count), frames, kind.add));
        if (player_ratios.back() <= 0) return false;
      }
      const std::string label = std::to_string(count) + " " + kind.name;
      if (baseline.empty()) {
        std::printf("%-22s %10s %10.2f\n", label.c_str(), "", median(player_ratios));
      } else {
        std::printf("%-22s %10.2f %10.2f\n", label.c_str(), median(baseline_ratios),
                    median(player_ratios));
      }
      (void)std::fflush(stdout);
    }
  }
  std::printf("\n");
  return true;
}

// Rounds of the player and a reference alternating, each row and the medians printed; false
// if a frame was wrong or missing.
bool compare(const char* title, const std::vector<std::string>& command, int clients, int frames,
             int rounds) {
  std::printf("%s: %d client%s, %d round trips each, %d rounds\n", title, clients,
              clients == 1 ? "" : "s", frames, rounds);
  std::printf("%-7s %12s %12s %6s\n", "round", "player f/s", "reference", "ratio");
  std::vector<double> players;
  std::vector<double> references;
  std::vector<double> ratios;
  for (int round = 1; round <= rounds; ++round) {
    players.push_back(player_rate(command, clients, frames));
    references.push_back(reference_rate(clients, frames));
    if (players.back() <= 0 || references.back() <= 0) return false;
    ratios.push_back(players.back() / references.back());
    std::printf("%-7d %12.0f %12.0f %6.2f\n", round, players.back(), references.back(),
                ratios.back());
  }
  std::printf("%-7s %12.0f %12.0f %6.2f\n\n", "median", median(players), median(references),
              median(ratios));
  return true;
}

// What a run measures, from the command line.
struct Settings {
  long frames = 20000;
  long rounds = 5;
  long idle_clients = 1000;
  double idle_seconds = 10;
  std::vector<long> beside_idle{64, 256, 1000};
  std::vector<long> beside_stuck{60, 250, 1000};
  bool beside_only = false;
  std::vector<std::string> command{JOINT_PLAYER_PATH};
  std::vector<std::string> baseline;
};

const char kUsage[] =
    "usage: player_bench [--frames N] [--rounds N] [--idle-clients N] [--idle-seconds S]\n"
    "       [--beside-idle N,...] [--beside-stuck N,...] [--beside-only]\n"
    "       [-- PLAYER_COMMAND... [--vs BASELINE_COMMAND...]]\n"
    "Measures the player (by default " JOINT_PLAYER_PATH
    ")\nagainst references in this program: one client's round trips (default 20000 a\n"
    "round) against a one-send server, 64 clients' at once (a tenth as many each) against a\n"
    "single-thread poll server, and idle clients (default 1000 for 10 s) as CPU share and\n"
    "memory. Then one healthy client's round trips (a fifth as many) beside idle clients\n"
    "(default 64, 256 and 1000) and beside clients that asked for frames and stopped reading\n"
    "(default 60, 250 and 1000), each as a ratio to its rate alone; with --vs, the same for\n"
    "BASELINE_COMMAND in turn, side by side. --beside-only measures that part alone.\n";

// A list of counts, "64,256,1000", each from 1 to 5000; false for anything else.
bool parse_counts(const std::string& text, std::vector<long>& counts) {
  counts.clear();
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, comma - at);
    char* end = nullptr;
    const long n = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end != '\0' || n < 1 || n > 5000) return false;
    counts.push_back(n);
    at = comma + 1;
  }
  return true;
}

// Each option takes a number, or a list of them; false for anything else.
bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--") {
      std::vector<std::string> words(argv + i + 1, argv + argc);
      const auto vs = std::find(words.begin(), words.end(), "--vs");
      settings.command.assign(words.begin(), vs);
      if (vs != words.end()) {
        settings.baseline.assign(vs + 1, words.end());
        if (settings.baseline.empty()) return false;
      }
      return !settings.command.empty();
    }
    if (option == "--beside-only") {
      settings.beside_only = true;
      continue;
    }
    if (option == "--beside-idle" || option == "--beside-stuck") {
      if (i + 1 >= argc) return false;
      if (!parse_counts(argv[++i],
                        option == "--beside-idle" ? settings.beside_idle : settings.beside_stuck)) {
        return false;
      }
      continue;
    }
    char* end = nullptr;
    const double value = i + 1 < argc ? std::strtod(argv[++i], &end) : 0;
    if (end == nullptr || *end != '\0' || !(value > 0 && value <= 1e8)) return false;
    if (option == "--frames" && value >= 10) {
      settings.frames = static_cast<long>(value);
    } else if (option == "--rounds") {
      settings.rounds = static_cast<long>(value);
    } else if (option == "--idle-clients" && value <= 10000) {
      settings.idle_clients = static_cast<long>(value);
    } else if (option == "--idle-seconds") {
      settings.idle_seconds = value;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = settings_or_exit(argc, argv, kUsage, parse);
  prepare_for_many_clients();
  const auto frames = static_cast<int>(settings.frames);
  const auto rounds = static_cast<int>(settings.rounds);
  const bool ok = (settings.beside_only ||
                   (compare("one client", settings.command, 1, frames, rounds) &&
                    compare("many clients", settings.command, 64, frames / 10, rounds) &&
                    measure_idle(settings.command, static_cast<int>(settings.idle_clients),
                                 settings.idle_seconds))) &&
                  compare_beside(settings.command, settings.baseline, settings.beside_idle,
                                 settings.beside_stuck, frames / 5, rounds);
  return ok ? 0 : 1;
}
