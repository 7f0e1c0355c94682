#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keeper.h"

namespace grade::keeper {

namespace {

// How many looks in a row may find no child to end while one is still there (on its way to
// this process as its parent ends) before the keeper gives up on it.
constexpr int kEmptyLooks = 1000;

// Writes line whole to the report descriptor. Ignored where it fails: the grader then sees
// the keeper end without it, and says so.
void report(const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write(kReportFd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

// The signals the keeper waits for, blocked so that none is lost between two waits: a child's
// end, and the requests to stop.
sigset_t awaited() {
  sigset_t set;
  (void)sigemptyset(&set);  // ignored: fails only for a null set
  for (const int number : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) (void)sigaddset(&set, number);
  return set;
}

// The children of this process now, from /proc; false if /proc cannot be read.
bool children(std::vector<pid_t>& found) {
  found.clear();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) == 0) continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) continue;  // it ended meanwhile
    char text[512];
    const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
    (void)std::fclose(file);  // ignored: only read
    text[size] = '\0';
    // "PID (NAME) S PPID ...": the name may hold anything, so the fields after its last ')'.
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || std::strlen(close) < 4) continue;
    if (std::strtol(close + 4, nullptr, 10) == self) {
      found.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    }
  }
  (void)closedir(proc);  // ignored: only read
  return true;
}

long long microseconds(const timeval& t) {
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

// Microseconds on the steady clock, which joint_grade reads too: the client's start and end
// as the keeper saw them, with no time of the keeper's own start in between.
long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool end_children() {
  std::vector<pid_t> left;
  int empty_looks = 0;
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(-1, &status, WNOHANG);
    if (reaped > 0 || (reaped < 0 && errno == EINTR)) continue;
    if (reaped < 0) return true;  // ECHILD: none is left
    // Some are still there: each is ended, and those it leaves come here in turn.
    if (!children(left)) return false;
    for (const pid_t child : left) (void)kill(child, SIGKILL);  // ignored: one already gone
    if (!left.empty()) {
      empty_looks = 0;
      (void)waitpid(-1, &status, 0);  // ignored: the next look sees what is left
    } else if (++empty_looks > kEmptyLooks) {
      return false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

int run(int argc, char** argv) {
  const sigset_t signals = awaited();
  (void)sigprocmask(SIG_BLOCK, &signals, nullptr);  // ignored: fails only for a bad "how"
  // Ignored where they fail: without the first (before Linux 3.4) what leaves the client's
  // group goes to joint_grade, which ends it at the run's end; without the second a keeper
  // whose joint_grade was killed ends its tree only once the client ends.
  (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
  (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
  (void)fcntl(kReportFd, F_SETFD, FD_CLOEXEC);  // ignored: the client then holds it too
  (void)signal(SIGPIPE, SIG_IGN);               // a report nobody reads is no reason to die
  if (argc < 2) return 2;

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  (void)sigemptyset(&none);
  sigset_t defaults = signals;
  (void)sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const long long start = now_us();
  pid_t client = -1;
  const int failed = posix_spawnp(&client, argv[1], nullptr, &attributes, argv + 1, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    report("failed " + std::to_string(failed) + "\n");
    return 1;
  }
  report("started\n");

  int client_status = 0;
  rusage usage{};
  for (bool ended = false; !ended;) {
    siginfo_t info{};
    const int number = sigwaitinfo(&signals, &info);
    if (number != SIGCHLD) {
      // Told to stop: the client's group goes, and the loop waits for the client's end.
      if (number > 0) (void)kill(-client, SIGKILL);  // ignored: a group already gone
      continue;
    }
    // A child ended: the client, or one given to this process, which is only reaped.
    int status = 0;
    rusage child_usage{};
    for (pid_t reaped; (reaped = wait4(-1, &status, WNOHANG, &child_usage)) > 0;) {
      if (reaped != client) continue;
      client_status = status;
      usage = child_usage;
      ended = true;
    }
  }
  const long long end = now_us();
  (void)kill(-client, SIGKILL);  // ignored: a group already gone needs no signal
  (void)end_children();          // ignored: what it cannot end is joint_grade's to end
  report("ended " + std::to_string(client_status) + " " +
         std::to_string(microseconds(usage.ru_utime) + microseconds(usage.ru_stime)) + " " +
         std::to_string(start) + " " + std::to_string(end) + "\n");
  return 0;
}

}  // namespace grade::keeper
