#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>

#include "process.h"

namespace grade {

namespace {

using Clock = std::chrono::steady_clock;

// After the client has ended, how long what it left behind may hold its output open.
constexpr auto kDrainLimit = std::chrono::milliseconds(500);

// How often the client's output is read while it runs, and the pipe that holds it meanwhile:
// a mebibyte, the most an unprivileged process may ask for, some 3,000 lines.
constexpr int kReadEveryMs = 10;
constexpr int kPipeSize = 1 << 20;

struct Spawned {
  pid_t pid = -1;
  int out = -1;  // the read ends of its standard output and error; -1 where not caught
  int err = -1;
  std::string error;
};

void close_fd(int& fd) {
  if (fd >= 0) (void)close(fd);  // ignored: nothing is left to do with a pipe that fails to close
  fd = -1;
}

// Starts command as the leader of a new process group, its input /dev/null and SIGPIPE at its
// default, its output and error into pipes when asked for (else /dev/null).
Spawned spawn(const std::vector<std::string>& command, bool catch_err) {
  Spawned child;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || (catch_err && pipe2(err, O_CLOEXEC) != 0)) {
    child.error = std::string("no pipe: ") + std::strerror(errno);
    for (int& fd : out) close_fd(fd);
    return child;
  }
  std::vector<std::string> strings(command);
  std::vector<char*> args;
  args.reserve(strings.size() + 1);
  for (std::string& s : strings) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (catch_err) {
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // ignored here, and an ignored signal stays so in a child
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const int failed = posix_spawnp(&child.pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(out[1]);
  close_fd(err[1]);
  if (failed != 0) {
    child.pid = -1;
    child.error = std::strerror(failed);
    close_fd(out[0]);
    close_fd(err[0]);
    return child;
  }
  child.out = out[0];
  child.err = err[0];
  return child;
}

// What one read of a pipe found.
enum class Read { kSome, kNothing, kEnded };

// Reads what is there on fd into text, keeping at most cap bytes (the last ones when
// keep_end).
Read read_into(int fd, std::string& text, std::size_t cap, bool keep_end, bool& cut) {
  char chunk[65536];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? Read::kNothing : Read::kEnded;
  if (n == 0) return Read::kEnded;
  const auto size = static_cast<std::size_t>(n);
  if (keep_end) {
    text.append(chunk, size);
    if (text.size() > 2 * cap) text.erase(0, text.size() - cap);
  } else if (text.size() < cap) {
    text.append(chunk, std::min(size, cap - text.size()));
    if (text.size() == cap) cut = true;
  } else {
    cut = true;
  }
  return Read::kSome;
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

double cpu_of(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

ClientRun run_client(const std::vector<std::string>& command, double limit_seconds) {
  ClientRun run;
  const auto start = Clock::now();
  Spawned child = spawn(command, true);
  if (child.pid < 0) {
    run.start_error = child.error;
    return run;
  }
  run.started = true;
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(limit_seconds));
  // Readable once the process has ended, so that its end is seen at once; without it (an old
  // kernel), looked for every few milliseconds.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
  // The pipes are read every few milliseconds, not at each line: a line a frame would wake
  // this process as often as the client, and cost as much. A large pipe holds what comes
  // meanwhile (ignored where refused: the client then waits those milliseconds at most).
  (void)fcntl(child.out, F_SETPIPE_SZ, kPipeSize);
  for (const int fd : {child.out, child.err}) (void)fcntl(fd, F_SETFL, O_NONBLOCK);
  bool alive = true;
  bool out_open = true;
  bool err_open = true;
  bool ignored = false;
  rusage usage{};
  int wait_status = 0;
  const auto drain = [&] {
    while (out_open) {
      const Read got = read_into(child.out, run.out, kOutputCap, false, run.out_cut);
      if (got == Read::kEnded) out_open = false;
      if (got != Read::kSome) break;
    }
    while (err_open) {
      const Read got = read_into(child.err, run.err, kErrorTail, true, ignored);
      if (got == Read::kEnded) err_open = false;
      if (got != Read::kSome) break;
    }
  };
  while (alive) {
    pollfd end{ended, POLLIN, 0};
    const int wait_ms = std::min(milliseconds_until(deadline), kReadEveryMs);
    if (ended >= 0) {
      (void)poll(&end, 1, wait_ms);  // ignored: an interrupted wait only looks sooner
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
    drain();
    if (wait4(child.pid, &wait_status, WNOHANG, &usage) == child.pid) {
      alive = false;
      run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      // What it left behind goes with it, and may hold its output a moment at most.
      (void)kill(-child.pid, SIGKILL);  // ignored: a group already gone needs no signal
    } else if (Clock::now() >= deadline) {
      run.limited = true;
      (void)kill(-child.pid, SIGKILL);  // ignored: a group already gone needs no signal
    }
  }
  // The rest of the output, up to its end or the drain's limit.
  const auto drain_deadline = Clock::now() + kDrainLimit;
  while ((out_open || err_open) && Clock::now() < drain_deadline) {
    pollfd fds[2] = {{out_open ? child.out : -1, POLLIN, 0},
                     {err_open ? child.err : -1, POLLIN, 0}};
    if (poll(fds, 2, milliseconds_until(drain_deadline)) <= 0) break;
    drain();
  }
  if (alive) {
    // The loop's wait failed: the client is ended, as at the limit.
    (void)kill(-child.pid, SIGKILL);  // ignored: a group already gone needs no signal
    (void)wait4(child.pid, &wait_status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (ended >= 0) (void)close(ended);  // ignored: nothing is left to do if the close fails
  close_fd(child.out);
  close_fd(child.err);
  run.cpu_seconds = cpu_of(usage);
  if (WIFSIGNALED(wait_status)) {
    run.signalled = !run.limited;
    run.status = WTERMSIG(wait_status);
  } else {
    run.status = WEXITSTATUS(wait_status);
  }
  if (run.err.size() > kErrorTail) run.err.erase(0, run.err.size() - kErrorTail);
  return run;
}

struct PlayerProcess::Handles {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

PlayerProcess::~PlayerProcess() {
  if (handles_ == nullptr) return;
  if (handles_->pid > 0) {
    (void)kill(handles_->pid, SIGKILL);  // ignored: a player already gone needs no signal
    int status = 0;
    (void)waitpid(handles_->pid, &status, 0);  // reaped either way
  }
  close_fd(handles_->out);
  close_fd(handles_->err);
  delete handles_;
}

int PlayerProcess::start(const std::vector<std::string>& command, double limit_seconds,
                         std::string& error) {
  Spawned child = spawn(command, true);
  if (child.pid < 0) {
    error = "cannot start " + command[0] + ": " + child.error;
    return -1;
  }
  handles_ = new Handles{child.pid, child.out, child.err};
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limit_seconds));
  static const std::regex line("^listening on [0-9.]+:([0-9]+)\r?\n");
  std::string out;
  bool cut = false;
  for (;;) {
    std::smatch match;
    if (std::regex_search(out, match, line)) return std::stoi(match[1].str());
    pollfd p{child.out, POLLIN, 0};
    const int ready = poll(&p, 1, milliseconds_until(deadline));
    if (ready <= 0 || read_into(child.out, out, 4096, false, cut) == Read::kEnded) break;
  }
  int status = 0;
  const bool ended = waitpid(child.pid, &status, WNOHANG) == child.pid;
  if (ended) handles_->pid = -1;  // reaped here
  std::string err;
  (void)fcntl(child.err, F_SETFL, O_NONBLOCK);  // ignored: without it the read below may wait
  (void)read_into(child.err, err, 4096, false, cut);
  ended_early_ = ended;
  error = command[0] +
          (ended ? " ended with exit status " + std::to_string(WEXITSTATUS(status)) +
                       " before it said where it listens"
                 : " did not say where it listens within " +
                       std::to_string(static_cast<int>(limit_seconds)) + " s") +
          player_words(out + err);
  return -1;
}

bool runnable(const std::string& program, std::string& why) {
  const auto executable = [](const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) {
    struct stat info {};
    if (stat(program.c_str(), &info) != 0) {
      why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
      why = "not a file";
    } else if (access(program.c_str(), X_OK) != 0) {
      why = "not executable";
    } else {
      return true;
    }
    return false;
  }
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = folders.find(':', start);
    std::string folder = folders.substr(start, colon == std::string::npos ? colon : colon - start);
    if (folder.empty()) folder = ".";
    folder += '/';
    if (executable(folder + program)) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  why = "not found on the PATH";
  return false;
}

std::string own_folder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return "";
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

const char* player_file_name() { return "joint_player"; }

int processor_count() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

std::string temporary_file(const std::string& contents, std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  std::string path =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/joint_grade_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return "";
  }
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool closed = close(fd) == 0;
  if (written < contents.size() || !closed) {
    error = path + ": cannot be written";
    (void)unlink(path.c_str());  // ignored: a file half written is of no use either way
    return "";
  }
  return path;
}

int bound_port(SOCKET s) {
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  if (getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&bound), &size) != 0) return -1;
  return ntohs(bound.sin_port);
}

void keep_from_children(SOCKET s) {
  // Ignored: a socket that stays inheritable only lets a child hold a port it never uses.
  (void)fcntl(static_cast<int>(s), F_SETFD, FD_CLOEXEC);
}

void run_on_threads(int count, void (*work)(void*), void* context) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads.emplace_back(work, context);
  for (std::thread& t : threads) t.join();
}

}  // namespace grade
