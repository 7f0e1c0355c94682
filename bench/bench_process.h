// A program that the benchmark starts and times: its end is seen the moment it comes, not at
// the next look, and whatever it started is ended with it.
#ifndef BENCH_BENCH_PROCESS_H
#define BENCH_BENCH_PROCESS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

class BenchProcess {
 public:
  // Starts command as the leader of a process group of its own, its input and output
  // /dev/null and its error output the benchmark's.
  explicit BenchProcess(const std::vector<std::string>& command);
  // A run still going is killed with every process of its group.
  ~BenchProcess();
  BenchProcess(const BenchProcess&) = delete;
  BenchProcess& operator=(const BenchProcess&) = delete;

  [[nodiscard]] bool started() const { return started_; }
  // Whether it has ended; waits for that up to deadline.
  bool ended_by(Clock::time_point deadline);
  // Kills the process and every process of its group, and waits for it to end.
  void kill_group();
  // The CPU time of the ended run, as the system accounted it.
  [[nodiscard]] const rusage& usage() const { return usage_; }
  // The peak resident memory of the running program, in KiB; 0 if unknown. Not the run's
  // ru_maxrss, which starts from the benchmark's own: the child shares its memory until exec.
  [[nodiscard]] double peak_resident_kib() const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;  // readable once the process has ended
  bool started_ = false;
  rusage usage_{};
};

#endif
