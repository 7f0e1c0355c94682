#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "eventually.h"
#include "file_bytes.h"
#include "temp_file.h"
#include "test_limits.h"

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::vector<std::string>& extra_env, Streams streams)
    : out_path_(new_temp_file("out")), err_path_(new_temp_file("err")) {
  under_wine_ = std::any_of(command.begin(), command.end(), [](const std::string& word) {
    return word == "wine" || (word.size() > 5 && word.compare(word.size() - 5, 5, "/wine") == 0);
  });
  // An extra NAME=VALUE replaces the inherited one of that name.
  std::vector<std::string> env_strings(extra_env);
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool replaced =
        std::any_of(extra_env.begin(), extra_env.end(),
                    [&](const std::string& extra) { return extra.rfind(name, 0) == 0; });
    if (!replaced) env_strings.push_back(entry);
  }
  std::vector<char*> env;
  env.reserve(env_strings.size() + 1);
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> args_strings(command);
  std::vector<char*> args;
  args.reserve(args_strings.size() + 1);
  for (auto& s : args_strings) args.push_back(s.data());
  args.push_back(nullptr);

  // Files rather than pipes: a helper the server leaves behind (wineserver) cannot hold them.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.input_closed) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // The read end is closed here once the child has started, and in the child by CLOEXEC.
  int pipe_ends[2] = {-1, -1};
  switch (streams.output) {
    case Streams::Output::kFile:
      posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_TRUNC, 0);
      break;
    case Streams::Output::kClosed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Streams::Output::kPipeWithoutReader:
      if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
      }
      break;
  }
  if (streams.error_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.error_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_TRUNC, 0);
  }
  // The test ignores SIGPIPE, and an ignored signal would stay ignored in the server.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), env.data()) != 0) {
    pid_ = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  for (const int end : pipe_ends) {
    if (end >= 0) close(end);
  }
}

ChildProcess::~ChildProcess() {
  if (under_wine_ && running()) {
    // Ignored: a child that has just ended needs no signal, and is reaped below.
    (void)kill(pid_, SIGINT);
    (void)wait_for_exit(kEndLimit);
  }
  stop(SIGKILL);
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

bool ChildProcess::reap(int flags) {
  if (pid_ < 0) return true;
  int status = 0;
  if (wait4(pid_, &status, flags, &usage_) != pid_) return false;
  status_ = status;
  pid_ = -1;
  return true;
}

bool ChildProcess::running() { return !reap(WNOHANG); }

int ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  return eventually(limit, [this] { return !running(); }) ? status_ : -1;
}

void ChildProcess::stop(int signal) {
  if (pid_ < 0) return;
  kill(pid_, signal);
  reap(0);
}

std::string ChildProcess::standard_output() const { return file_bytes(out_path_); }

std::string ChildProcess::standard_error() const { return file_bytes(err_path_); }
