// The push benchmark waits for its reference to stop at SIGINT: one that missed the signal
// would hold the benchmark for good. Each run starts the reference at a rate it cannot keep
// up with, connects clients that never read, closes them all and sends SIGINT at once, so
// that the signal comes while the reference drops its last clients, just before it would wait
// with no client and no timeout. Every run must end, with its summary line, within the read
// limit of the tests (10 s, where a stop takes milliseconds).
//
//   push_reference_stops PUSH_REFERENCE
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "announced_port.h"
#include "child_process.h"
#include "port_1433.h"
#include "socket.h"
#include "test_limits.h"

namespace {

// Enough clients at a rate high enough that dropping them keeps the reference busy as the
// signal comes; found by trying, against a reference that checked its flag before its wait.
constexpr int kClients = 200;
// The old reference hung in about 40 % of such runs: a hundred pass only once that is gone.
constexpr int kRuns = 100;
const char kHz[] = "10000";

// One run, stopped as the clients vanish; the reason it failed, or empty.
std::string stop_once(const std::string& reference) {
  ChildProcess run({reference, kHz});
  const int port = await_announced_port(run, kStartLimit);
  if (port < 0) return "it did not listen: " + run.standard_error();
  std::vector<Socket> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(connect_once(0, port));
    if (!clients.back().valid()) return "client " + std::to_string(i + 1) + " did not connect";
  }
  // Long enough for the reference to fill their buffers and fall behind.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  clients.clear();
  // Ignored: a failed kill leaves it running, which the wait below reports.
  (void)kill(run.pid(), SIGINT);
  const int status = run.wait_for_exit(kReadLimit);
  if (status == -1) {
    return "still running " + std::to_string(kReadLimit.count() / 1000) + " s after SIGINT";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "it ended with wait status " + std::to_string(status);
  }
  if (run.standard_output().find(" frames sent, the latest ") == std::string::npos) {
    return "no summary line: " + run.standard_output();
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: push_reference_stops PUSH_REFERENCE\n", stderr);
    return 2;
  }
  for (int run = 1; run <= kRuns; ++run) {
    const std::string failure = stop_once(argv[1]);
    if (!failure.empty()) {
      std::printf("push_reference_stops: run %d of %d: %s\n", run, kRuns, failure.c_str());
      return 1;
    }
  }
  std::printf("push_reference_stops: %d runs, each stopped at SIGINT\n", kRuns);
  return 0;
}
