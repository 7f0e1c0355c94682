#include "bench_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>

// Debian 12's first glibc 2.36 header declares pidfd_open without C linkage, so a C++ caller
// would look for a mangled name that no library has; later ones declare it themselves.
extern "C" {
#include <sys/pidfd.h>
}

BenchProcess::BenchProcess(const std::vector<std::string>& command) {
  std::vector<std::string> strings(command);
  std::vector<char*> args;
  args.reserve(strings.size() + 1);
  for (std::string& s : strings) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ <= 0) return;
  pidfd_ = pidfd_open(pid_, 0);
  if (pidfd_ < 0) {
    // A run whose end cannot be seen is no run. Ignored: a process already gone needs no signal.
    (void)kill(-pid_, SIGKILL);
    int status = 0;
    (void)waitpid(pid_, &status, 0);  // reaped either way
    pid_ = -1;
    return;
  }
  started_ = true;
}

BenchProcess::~BenchProcess() {
  kill_group();
  if (pidfd_ >= 0) (void)close(pidfd_);  // nothing is left to do when a close fails
}

bool BenchProcess::ended_by(Clock::time_point deadline) {
  while (pid_ > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd end{pidfd_, POLLIN, 0};
    const int ready = poll(&end, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
    if (ready > 0) {
      int status = 0;
      // A process that cannot be reaped has ended all the same, its figures unknown.
      if (wait4(pid_, &status, 0, &usage_) != pid_) usage_ = {};
      pid_ = -1;
    }
  }
  return started_;
}

void BenchProcess::kill_group() {
  if (pid_ <= 0) return;
  // Ignored: a group that has ended already needs no signal.
  (void)kill(-pid_, SIGKILL);
  (void)ended_by(Clock::now() + std::chrono::seconds(10));
}

double BenchProcess::peak_resident_kib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}
