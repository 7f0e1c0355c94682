#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <regex>
#include <sstream>
#include <thread>

#include "keeper.h"
#include "process.h"

namespace grade {

namespace {

using Clock = std::chrono::steady_clock;

// After the client's tree has ended, how long anything else may hold its output open.
constexpr auto kDrainLimit = std::chrono::milliseconds(500);

// How long a keeper told to stop may take to end its tree before it is killed itself.
constexpr auto kStopLimit = std::chrono::seconds(2);

// The client's output is read as fast as it comes while it floods the pipes (kFlood bytes or
// more in kReadEveryMs), and otherwise at most every kReadEveryMs, not at each line: a line a
// frame would wake this process as often as the client, and cost as much. A millisecond is
// the precision of the latency the lines' times give. The pipes hold what comes meanwhile: a
// mebibyte each, the most an unprivileged process may ask for, some 3,000 lines.
constexpr int kReadEveryMs = 1;
constexpr std::size_t kFlood = std::size_t{256} << 10U;
constexpr int kPipeSize = 1 << 20;

// How often a wait looks for a stop request or the limit.
constexpr int kLookMs = 50;

struct Spawned {
  pid_t pid = -1;
  int out = -1;  // the read ends of its standard output and error; -1 where not caught
  int err = -1;
  int report = -1;  // a keeper's report, read end
  std::string error;
};

void close_fd(int& fd) {
  if (fd >= 0) (void)close(fd);  // ignored: nothing is left to do with a pipe that fails to close
  fd = -1;
}

// Starts command as the leader of a new process group, its input /dev/null, its output and
// error into pipes, SIGPIPE at its default. As a keeper, it is this program itself, its
// report on a pipe of its own and the signals it waits for blocked until it waits; with
// third, any program writes such a pipe, on descriptor 3 (a player's --frame-times).
Spawned spawn(const std::vector<std::string>& command, bool keeper, bool third = false) {
  third = third || keeper;
  Spawned child;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
      (third && pipe2(report, O_CLOEXEC) != 0)) {
    child.error = std::string("no pipe: ") + std::strerror(errno);
    for (int* pair : {out, err, report}) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
    return child;
  }
  std::vector<std::string> strings;
  if (keeper) strings.emplace_back(keeper::kName);
  strings.insert(strings.end(), command.begin(), command.end());
  std::vector<char*> args;
  args.reserve(strings.size() + 1);
  for (std::string& s : strings) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (third) posix_spawn_file_actions_adddup2(&actions, report[1], keeper::kReportFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // ignored here, and an ignored signal stays so in a child
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t blocked;
  sigemptyset(&blocked);
  if (keeper) {
    for (const int number : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, number);
  }
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  const int failed =
      keeper
          ? posix_spawn(&child.pid, "/proc/self/exe", &actions, &attributes, args.data(), environ)
          : posix_spawnp(&child.pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(out[1]);
  close_fd(err[1]);
  close_fd(report[1]);
  if (failed != 0) {
    child.pid = -1;
    child.error = keeper ? std::string(
                               "its keeper (this program, /proc/self/exe) cannot be "
                               "started: ") +
                               std::strerror(failed)
                         : std::strerror(failed);
    close_fd(out[0]);
    close_fd(err[0]);
    close_fd(report[0]);
    return child;
  }
  child.out = out[0];
  child.err = err[0];
  child.report = report[0];
  return child;
}

// The most one read takes.
constexpr std::size_t kReadSize = std::size_t{64} << 10U;

// Keeps the last kErrorTail bytes of what text has gathered, in pieces of twice that, in
// room made once: 2 * kErrorTail + kReadSize bytes at most.
void keep_end(std::string& text) {
  if (text.capacity() < 2 * kErrorTail + kReadSize) text.reserve(2 * kErrorTail + kReadSize);
  if (text.size() > 2 * kErrorTail) text.erase(0, text.size() - kErrorTail);
}

// What one read of a pipe found.
enum class Read { kSome, kNothing, kEnded };

// Reads what is there on fd: its bytes to take, their count to got.
template <typename Take>
Read read_some(int fd, std::size_t& got, Take take) {
  char chunk[kReadSize];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? Read::kNothing : Read::kEnded;
  if (n == 0) return Read::kEnded;
  take(chunk, static_cast<std::size_t>(n));
  got += static_cast<std::size_t>(n);
  return Read::kSome;
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

Clock::time_point after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The file the system would run for program: itself when it names a path, else the first
// executable of that name on the PATH; "" if none.
std::string program_file(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0;;) {
    const std::size_t colon = folders.find(':', start);
    std::string folder = folders.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string file = (folder.empty() ? "." : folder) + "/" + program;
    struct stat info {};
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(file.c_str(), X_OK) == 0) {
      return file;
    }
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

// Why program, a file that is there, could not be started, from the system's error code:
// its words, with the interpreter that a "#!" line names when that is what is missing.
std::string why_not_started(const std::string& program, int code) {
  std::string reason = std::strerror(code);
  if (code != ENOENT && code != EACCES && code != ENOEXEC) return reason;
  std::FILE* file = std::fopen(program_file(program).c_str(), "rb");
  if (file == nullptr) return reason;
  char first[256] = {};
  const bool read = std::fgets(first, sizeof first, file) != nullptr;
  (void)std::fclose(file);  // ignored: only read
  if (!read || first[0] != '#' || first[1] != '!') return reason;
  const std::string line(first + 2);
  const std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string::npos) return reason + " (its #! line names no interpreter)";
  const std::size_t end = line.find_first_of(" \t\r\n", begin);
  const std::string interpreter = line.substr(begin, end - begin);
  if (code == ENOENT && end != std::string::npos && line[end] == '\r') {
    return "its #! line ends in a carriage return (Windows line ends), so the interpreter it "
           "names is " +
           cli::quoted(interpreter + "\r") + ", which is not there";
  }
  std::string why;
  if (code == ENOEXEC || runnable(interpreter, why)) return reason;
  return "its #! line names the interpreter " + cli::quoted(interpreter) + ", which " +
         (why == "not executable" ? "is not executable" : "is not there (" + why + ")");
}

double cpu_of(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The client's run as its keeper told it, into run; false if the keeper ended without
// saying, as it does when it is killed.
bool read_ending(const std::string& report, ClientRun& run) {
  const std::size_t at = report.find("ended ");
  if (at == std::string::npos) return false;
  std::istringstream fields(report.substr(at + 6));
  int status = 0;
  long long cpu_us = 0;
  long long start_us = 0;
  long long end_us = 0;
  if (!(fields >> status >> cpu_us >> start_us >> end_us)) return false;
  run.cpu_seconds = static_cast<double>(cpu_us) / 1e6;
  run.seconds = static_cast<double>(end_us - start_us) / 1e6;
  run.end_us = end_us;
  if (WIFSIGNALED(status)) {
    run.signalled = !run.limited && !run.interrupted;
    run.status = WTERMSIG(status);
  } else {
    run.status = WEXITSTATUS(status);
  }
  return true;
}

}  // namespace

ClientRun run_client(const std::vector<std::string>& command, double limit_seconds, OutputSink& out,
                     const std::function<void(const ClientRun&)>& started) {
  ClientRun run;
  const auto start = Clock::now();
  const auto deadline = after(limit_seconds);
  Spawned keeper = spawn(command, true);
  if (keeper.pid < 0) {
    run.start_error = keeper.error;
    started(run);
    return run;
  }
  // Readable once the keeper has ended, so that its end is seen at once; without it (an old
  // kernel), looked for every few milliseconds.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, keeper.pid, 0));
  // Its first word: whether the client started.
  std::string report;
  bool report_open = true;
  std::size_t ignored = 0;
  const auto take_report = [&report](const char* bytes, std::size_t size) {
    report.append(bytes, size);
  };
  while (report_open && report.find('\n') == std::string::npos && !interrupted() &&
         Clock::now() < deadline) {
    pollfd p{keeper.report, POLLIN, 0};
    (void)poll(&p, 1, kLookMs);  // ignored: an interrupted wait only looks sooner
    if (p.revents != 0 && read_some(keeper.report, ignored, take_report) == Read::kEnded) {
      report_open = false;
    }
  }
  run.started = report.rfind("started\n", 0) == 0;
  if (!run.started) {
    if (report.rfind("failed ", 0) == 0) {
      const int code = static_cast<int>(std::strtol(report.c_str() + 7, nullptr, 10));
      run.start_error = why_not_started(command[0], code);
    } else {
      run.interrupted = interrupted();
      run.start_error = "its keeper did not say whether the client started";
    }
    (void)kill(keeper.pid, SIGKILL);  // ignored: a keeper that has ended by itself
    int status = 0;
    (void)waitpid(keeper.pid, &status, 0);  // reaped either way
    if (ended >= 0) (void)close(ended);     // ignored: nothing is left to do if it fails
    for (int* fd : {&keeper.out, &keeper.err, &keeper.report}) close_fd(*fd);
    started(run);
    return run;
  }
  started(run);
  (void)fcntl(keeper.out, F_SETPIPE_SZ, kPipeSize);  // ignored: the client then waits for reads
  (void)fcntl(keeper.err, F_SETPIPE_SZ, kPipeSize);  // sooner, as the drain loop below keeps up
  for (const int fd : {keeper.out, keeper.err, keeper.report}) (void)fcntl(fd, F_SETFL, O_NONBLOCK);
  bool out_open = true;
  bool err_open = true;
  // Every byte there now; how many came.
  const auto drain = [&] {
    std::size_t got = 0;
    while (out_open) {
      const Read r =
          read_some(keeper.out, got, [&out](const char* b, std::size_t n) { out.take(b, n); });
      if (r == Read::kEnded) out_open = false;
      if (r != Read::kSome) break;
    }
    while (err_open) {
      const Read r = read_some(keeper.err, got, [&run](const char* b, std::size_t n) {
        keep_end(run.err);
        run.err.append(b, n);
      });
      if (r == Read::kEnded) err_open = false;
      if (r != Read::kSome) break;
    }
    return got;
  };
  rusage usage{};
  int wait_status = 0;
  auto stop_deadline = Clock::time_point::max();
  bool flooding = false;
  auto window = Clock::now();
  std::size_t window_bytes = 0;
  for (;;) {
    pollfd fds[3] = {{out_open ? keeper.out : -1, POLLIN, 0},
                     {err_open ? keeper.err : -1, POLLIN, 0},
                     {ended, POLLIN, 0}};
    const auto next = std::min(deadline, stop_deadline);
    (void)poll(fds, 3, std::min(milliseconds_until(next), kLookMs));  // ignored, as above
    const std::size_t got = drain();
    if (wait4(keeper.pid, &wait_status, WNOHANG, &usage) == keeper.pid) break;
    const auto now = Clock::now();
    if (stop_deadline == Clock::time_point::max() && (interrupted() || now >= deadline)) {
      (interrupted() ? run.interrupted : run.limited) = true;
      (void)kill(keeper.pid, SIGTERM);  // ignored: a keeper already gone
      stop_deadline = now + kStopLimit;
    } else if (now >= stop_deadline) {
      (void)kill(keeper.pid, SIGKILL);  // ignored: as above
    }
    window_bytes += got;
    if (now - window >= std::chrono::milliseconds(kReadEveryMs)) {
      flooding = window_bytes >= kFlood;
      window = now;
      window_bytes = 0;
    }
    if (got > 0 && !flooding) {
      pollfd end{ended, POLLIN, 0};
      (void)poll(&end, 1, kReadEveryMs);  // ignored: a shorter wait only reads sooner
    }
  }
  // The rest of the output, up to its end or the drain's limit: only what the tree left in
  // the pipes, unless something outside it holds them.
  const auto drain_deadline = Clock::now() + kDrainLimit;
  while ((out_open || err_open) && Clock::now() < drain_deadline) {
    pollfd fds[2] = {{out_open ? keeper.out : -1, POLLIN, 0},
                     {err_open ? keeper.err : -1, POLLIN, 0}};
    if (poll(fds, 2, milliseconds_until(drain_deadline)) <= 0) break;
    (void)drain();
  }
  while (report_open) {
    if (read_some(keeper.report, ignored, take_report) != Read::kSome) break;
  }
  if (ended >= 0) (void)close(ended);  // ignored: nothing is left to do if the close fails
  close_fd(keeper.out);
  close_fd(keeper.err);
  close_fd(keeper.report);
  if (!read_ending(report, run)) {
    // The keeper was killed before it could tell: its end stands for the client's.
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.end_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
            .count();
    run.cpu_seconds = cpu_of(usage);
    run.signalled = WIFSIGNALED(wait_status) && !run.limited && !run.interrupted;
    run.status = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
  }
  if (run.err.size() > kErrorTail) run.err.erase(0, run.err.size() - kErrorTail);
  return run;
}

struct PlayerProcess::Handles {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  int times = -1;  // the read end of its --frame-times pipe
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
  close_fd(handles_->times);
  delete handles_;
}

int PlayerProcess::start(const std::vector<std::string>& command, double limit_seconds,
                         std::string& error, bool frame_times) {
  std::vector<std::string> timed = command;
  if (frame_times) timed.insert(timed.end(), {"--frame-times", std::to_string(keeper::kReportFd)});
  Spawned child = spawn(timed, false, frame_times);
  if (child.pid < 0) {
    error = "cannot start " + command[0] + ": " + child.error;
    return -1;
  }
  handles_ = new Handles{child.pid, child.out, child.err, child.report};
  if (child.report >= 0) {
    // Room for the times of 50,000 frames, so that the player need not wait for them to be
    // read (its own writer would then drop them): they are read once the client has ended.
    (void)fcntl(child.report, F_SETPIPE_SZ, kPipeSize);  // ignored: a smaller pipe drops more
    (void)fcntl(child.report, F_SETFL, O_NONBLOCK);      // ignored: the reads below poll first
  }
  const auto deadline = after(limit_seconds);
  static const std::regex line("^listening on [0-9.]+:([0-9]+)\r?\n");
  std::string out;
  std::size_t got = 0;
  const auto take = [&out](const char* bytes, std::size_t size) {
    out.append(bytes, std::min(size, std::size_t{4096}));
  };
  bool stopped = false;
  for (;;) {
    std::smatch match;
    if (std::regex_search(out, match, line)) return std::stoi(match[1].str());
    stopped = interrupted();
    if (stopped || Clock::now() >= deadline || out.size() >= 4096) break;
    pollfd p{child.out, POLLIN, 0};
    const int ready = poll(&p, 1, std::min(milliseconds_until(deadline), kLookMs));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && read_some(child.out, got, take) == Read::kEnded) break;
  }
  int status = 0;
  const bool ended = waitpid(child.pid, &status, WNOHANG) == child.pid;
  if (ended) handles_->pid = -1;  // reaped here
  std::string err;
  (void)fcntl(child.err, F_SETFL, O_NONBLOCK);  // ignored: without it the read below may wait
  (void)read_some(child.err, got, [&err](const char* bytes, std::size_t size) {
    err.append(bytes, std::min(size, std::size_t{4096}));
  });
  ended_early_ = ended;
  if (stopped) {
    error = "joint_grade was interrupted";
    return -1;
  }
  error = command[0] +
          (ended ? " ended with exit status " + std::to_string(WEXITSTATUS(status)) +
                       " before it said where it listens"
                 : " did not say where it listens within " +
                       std::to_string(static_cast<int>(limit_seconds)) + " s") +
          player_words(out + err);
  return -1;
}

std::string PlayerProcess::departure(double limit_seconds) {
  if (handles_ == nullptr) return "";
  (void)fcntl(handles_->err, F_SETFL, O_NONBLOCK);  // ignored: the poll below bounds each read
  const auto deadline = after(limit_seconds);
  std::size_t got = 0;
  // A player's few lines, kept up to a bound all the same.
  const auto take = [this](const char* bytes, std::size_t size) {
    if (said_.size() < kErrorTail) said_.append(bytes, std::min(size, kErrorTail - said_.size()));
  };
  for (;;) {
    const std::size_t at = said_.find(" left after ");
    if (at != std::string::npos) {
      const std::size_t begin = said_.rfind('\n', at);
      const std::size_t end = said_.find('\n', at);
      if (end != std::string::npos) {
        return said_.substr(begin == std::string::npos ? 0 : begin + 1,
                            end - (begin == std::string::npos ? 0 : begin + 1));
      }
    }
    if (interrupted() || Clock::now() >= deadline) return "";
    pollfd p{handles_->err, POLLIN, 0};
    if (poll(&p, 1, std::min(milliseconds_until(deadline), kLookMs)) > 0 &&
        read_some(handles_->err, got, take) == Read::kEnded) {
      return "";
    }
  }
}

std::string PlayerProcess::frame_times(long lines, double limit_seconds) {
  std::string text;
  if (handles_ == nullptr || handles_->times < 0) return text;
  const auto deadline = after(limit_seconds);
  std::size_t got = 0;
  const auto take = [&text](const char* bytes, std::size_t size) { text.append(bytes, size); };
  for (;;) {
    Read r = Read::kSome;
    while (r == Read::kSome) r = read_some(handles_->times, got, take);
    if (r == Read::kEnded || std::count(text.begin(), text.end(), '\n') >= lines ||
        Clock::now() >= deadline || interrupted()) {
      return text;
    }
    pollfd p{handles_->times, POLLIN, 0};
    (void)poll(&p, 1, std::min(milliseconds_until(deadline), kLookMs));  // ignored: looks again
  }
}

bool runnable(const std::string& program, std::string& why) {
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
  if (!program_file(program).empty()) return true;
  why = "not found on the PATH";
  return false;
}

int run_as_keeper(int argc, char** argv) {
  if (argc < 1 || std::strcmp(argv[0], keeper::kName) != 0) return -1;
  return keeper::run(argc, argv);
}

void take_in_orphans() {
  // Ignored where it fails (before Linux 3.4): the keepers take in their own trees all the
  // same, and only what a killed keeper leaves goes to init instead.
  (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void end_leftover_children() {
  (void)keeper::end_children();  // ignored: without /proc nothing more can be found
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first {};
  struct stat second {};
  if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  // One at least is not there yet: the same name in the same folder.
  const auto folder = [](const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  };
  const auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  return name(a) == name(b) && stat(folder(a).c_str(), &first) == 0 &&
         stat(folder(b).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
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

FolderState folder_state(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FolderState::kMissing;
  if (!S_ISDIR(info.st_mode)) return FolderState::kNotAFolder;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return FolderState::kNotEmpty;  // unreadable: nothing to be written
  FolderState state = FolderState::kEmpty;
  while (const dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      state = FolderState::kNotEmpty;
      break;
    }
  }
  (void)closedir(folder);  // ignored: only read
  return state;
}

bool make_folder(const std::string& path, std::string& error) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  error = std::strerror(errno);
  return false;
}

void remove_empty_folder(const std::string& path) {
  (void)rmdir(path.c_str());  // ignored: a folder that holds something stays
}

void make_executable(const std::string& path) {
  struct stat info {};
  // Ignored where it fails: the script still runs as "sh FILE".
  if (stat(path.c_str(), &info) == 0) (void)chmod(path.c_str(), info.st_mode | S_IXUSR);
}

std::string current_folder() {
  std::string path(4096, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return "";
  path.resize(std::strlen(path.c_str()));
  return path + (path.back() == '/' ? "" : "/");
}

bool error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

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
  try {
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) threads.emplace_back(work, context);
  } catch (const std::exception&) {
    // No memory or no thread more: the run goes on with the threads it has.
  }
  // With no thread at all the work is done here, so that a run never stops short.
  if (threads.empty()) work(context);
  for (std::thread& t : threads) t.join();
}

}  // namespace grade
