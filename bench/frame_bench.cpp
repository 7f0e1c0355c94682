// How fast a client gets its frames: request byte -> whole frame round trips over loopback,
// against the server and, in alternating rounds, against a reference server inside this
// program that writes each frame with one send, the loopback limit for this exchange.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection.h"
#include "expected_frame.h"
#include "port_1433.h"
#include "server_process.h"
#include "test_limits.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  bool ok = false;
  double frames_per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
  double max_us = 0;
  double cpu_us_per_frame = 0;
  long peak_rss_kib = 0;
};

// Reads exactly count bytes, blocking; false if the connection ends first. No poll or
// deadline as in the tests' helpers: this is the loop being timed.
bool read_full(int fd, char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = recv(fd, buffer + got, count - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Reads the first frame and times the round trips after it, checking every frame against the
// one the server must send.
bool measure(int fd, int frames, Result& result) {
  char buffer[sizeof kFrameBytes - 1];  // one frame, without the literal's terminator
  if (!read_full(fd, buffer, sizeof buffer) ||
      kFrame.compare(0, kFrame.size(), buffer, sizeof buffer) != 0) {
    std::fprintf(stderr, "the first frame is not the expected one\n");
    return false;
  }

  std::vector<double> latencies_us;
  latencies_us.reserve(static_cast<size_t>(frames));
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    const auto asked = Clock::now();
    if (send(fd, "r", 1, MSG_NOSIGNAL) != 1 || !read_full(fd, buffer, sizeof buffer)) return false;
    latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - asked).count());
    if (kFrame.compare(0, kFrame.size(), buffer, sizeof buffer) != 0) {
      std::fprintf(stderr, "frame %d is not the expected one\n", i + 2);
      return false;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies_us.begin(), latencies_us.end());
  result.frames_per_second = frames / seconds;
  result.p50_us = latencies_us[latencies_us.size() / 2];
  result.p99_us = latencies_us[latencies_us.size() * 99 / 100];
  result.max_us = latencies_us.back();
  return true;
}

// Fills in the server's own CPU time per frame and peak memory from its accounting.
void account(const rusage& usage, int frames, Result& result) {
  const double cpu_us = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  result.cpu_us_per_frame = cpu_us / (frames + 1);
  result.peak_rss_kib = usage.ru_maxrss;
}

Result run_server(const std::vector<std::string>& command, int frames) {
  Result result;
  ServerProcess server(command);
  Socket client = connect_to_server(server, kStartLimit);
  if (!client.valid()) {
    std::fprintf(stderr, "the server did not listen on 127.0.0.1:1433\n");
    return result;
  }
  result.ok = measure(client.fd(), frames, result);
  client.close();
  if (server.wait_for_exit(kEndLimit) == -1) {
    std::fprintf(stderr, "the server did not end after its client left\n");
    result.ok = false;
  }
  account(server.usage(), frames, result);
  return result;
}

// The reference: the same bytes, the whole frame in one send, as soon as a byte comes.
[[noreturn]] void serve_reference(int listener) {
  const int client = accept(listener, nullptr, nullptr);
  const int on = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  char request = 0;
  bool alive = send_bytes(client, kFrame);
  while (alive && recv(client, &request, 1, 0) == 1) {
    alive = send_bytes(client, kFrame);
  }
  _exit(0);
}

Result run_reference(int frames) {
  Result result;
  // Listening before the fork, so that the connection below is queued at once.
  Socket listener = await_free_port(kPortLimit) ? bind_port_1433(INADDR_LOOPBACK) : Socket();
  if (!listener.valid() || listen(listener.fd(), 1) != 0) {
    std::perror("reference server");
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) serve_reference(listener.fd());
  listener.close();
  Socket client = connect_once();
  result.ok = client.valid() && measure(client.fd(), frames, result);
  client.close();
  rusage usage{};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  account(usage, frames, result);
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void print_row(const char* label, const Result& server, const Result& reference, double ratio) {
  std::printf("%-7s %9.0f %7.1f %7.1f %8.1f | %9.0f %7.1f %7.1f %8.1f | %5.2f\n", label,
              server.frames_per_second, server.p50_us, server.p99_us, server.max_us,
              reference.frames_per_second, reference.p50_us, reference.p99_us, reference.max_us,
              ratio);
}

double ratio(const Result& server, const Result& reference) {
  return server.frames_per_second / reference.frames_per_second;
}

int usage_text(const char* program, FILE* out, int status) {
  std::fprintf(out,
               "usage: %s [--frames N] [--rounds N] [-- SERVER_COMMAND...]\n"
               "Times request byte -> frame round trips against the server on 127.0.0.1:1433\n"
               "(by default %s) and against a reference that sends each frame at once.\n",
               program, JOINT_SERVER_PATH);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 20000;
  int rounds = 5;
  std::vector<std::string> command{JOINT_SERVER_PATH};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--frames" || arg == "--rounds") && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 1 || value > 100000000L) return usage_text(argv[0], stderr, 2);
      (arg == "--frames" ? frames : rounds) = static_cast<int>(value);
    } else if (arg == "--help") {
      return usage_text(argv[0], stdout, 0);
    } else if (arg == "--") {
      command.assign(argv + i + 1, argv + argc);
      break;
    } else {
      return usage_text(argv[0], stderr, 2);
    }
  }
  if (command.empty()) return usage_text(argv[0], stderr, 2);
  std::signal(SIGPIPE, SIG_IGN);

  std::printf("%d round trips per round, %d rounds, server and reference alternating\n", frames,
              rounds);
  std::printf("%-7s %9s %7s %7s %8s | %9s %7s %7s %8s | %5s\n", "", "server", "", "", "",
              "reference", "", "", "", "");
  std::printf("%-7s %9s %7s %7s %8s | %9s %7s %7s %8s | %5s\n", "round", "frames/s", "p50 us",
              "p99 us", "max us", "frames/s", "p50 us", "p99 us", "max us", "ratio");
  std::vector<Result> servers;
  std::vector<Result> references;
  for (int round = 1; round <= rounds; ++round) {
    servers.push_back(run_server(command, frames));
    if (!servers.back().ok) return 1;
    references.push_back(run_reference(frames));
    if (!references.back().ok) return 1;
    print_row(std::to_string(round).c_str(), servers.back(), references.back(),
              ratio(servers.back(), references.back()));
  }

  // Each figure's median across rounds; the ratio is the median of the rounds' ratios.
  const auto median_of = [](const std::vector<Result>& results, double Result::*field) {
    std::vector<double> values;
    values.reserve(results.size());
    for (const Result& r : results) values.push_back(r.*field);
    return median(values);
  };
  Result server;
  Result reference;
  for (double Result::*field : {&Result::frames_per_second, &Result::p50_us, &Result::p99_us,
                                &Result::max_us, &Result::cpu_us_per_frame}) {
    server.*field = median_of(servers, field);
    reference.*field = median_of(references, field);
  }
  std::vector<double> ratios;
  ratios.reserve(servers.size());
  for (size_t i = 0; i < servers.size(); ++i) ratios.push_back(ratio(servers[i], references[i]));
  print_row("median", server, reference, median(ratios));
  std::printf("CPU per frame (user + system): server %.1f us, reference %.1f us (%.2fx)\n",
              server.cpu_us_per_frame, reference.cpu_us_per_frame,
              server.cpu_us_per_frame / reference.cpu_us_per_frame);
  std::printf("peak resident memory: server %ld KiB, reference %ld KiB\n",
              servers.back().peak_rss_kib, references.back().peak_rss_kib);
  return 0;
}
