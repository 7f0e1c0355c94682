// Running a program under test (a server or a client) as a child process.
#ifndef TEST_SUPPORT_CHILD_PROCESS_H
#define TEST_SUPPORT_CHILD_PROCESS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Where a child's standard streams go. By default its input is /dev/null and its output and
// error are caught in files; a run can instead start with the input closed, the output
// closed, or the output a pipe whose reader is gone, and its error on a descriptor of the
// caller's (such as a pipe it never reads).
struct Streams {
  enum class Output { kFile, kClosed, kPipeWithoutReader };
  bool input_closed = false;
  Output output = Output::kFile;
  int error_fd = -1;  // when 0 or more, the caller's descriptor for the child's standard error
};

// One run of a command, its standard output and error caught in files.
class ChildProcess {
 public:
  // Starts command in this process's environment, with NAME=VALUE entries of extra_env added
  // or put in place of the inherited ones.
  explicit ChildProcess(const std::vector<std::string>& command,
                        const std::vector<std::string>& extra_env = {}, Streams streams = {});
  // A child still running at the end of a test is ended, so the next one finds the port: killed,
  // or under Wine given Ctrl+C first (see under_wine_).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running();
  // The process's id, to send it a signal; -1 once it has been reaped.
  [[nodiscard]] pid_t pid() const { return pid_; }
  // The wait status of the ended run, or -1 if it had not ended within limit.
  int wait_for_exit(std::chrono::milliseconds limit);
  // Kills the child with signal and waits for it to end.
  void stop(int signal);
  // What the run wrote to its standard output; empty where that was not a file.
  [[nodiscard]] std::string standard_output() const;
  [[nodiscard]] std::string standard_error() const;
  // The CPU time and peak memory of the ended run, as the system accounted them.
  [[nodiscard]] const rusage& usage() const { return usage_; }

 private:
  bool reap(int flags);

  pid_t pid_ = -1;
  // Whether the command runs wine. Wine's server can abort (an assertion in its socket code)
  // when a program is killed while it ends by itself, as a server does once its client has
  // closed, and takes every program of the prefix with it; Ctrl+C, which Wine turns into an
  // orderly exit of the program's own, does not.
  bool under_wine_ = false;
  int status_ = -1;
  rusage usage_{};
  std::string out_path_;
  std::string err_path_;
};

// command with args after it.
inline std::vector<std::string> with_args(std::vector<std::string> command,
                                          const std::vector<std::string>& args) {
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

#endif
