#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string temp_file(const char* what) {
  const char* dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir != nullptr ? dir : "/tmp") + "/joint_server_" + what + "_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& command,
                             const std::vector<std::string>& extra_env)
    : out_path_(temp_file("out")), err_path_(temp_file("err")) {
  std::vector<std::string> env_strings(extra_env);
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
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
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_TRUNC, 0);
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
}

ServerProcess::~ServerProcess() {
  stop(SIGKILL);
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

bool ServerProcess::reap(int flags) {
  if (pid_ < 0) return true;
  int status = 0;
  if (wait4(pid_, &status, flags, &usage_) != pid_) return false;
  status_ = status;
  pid_ = -1;
  return true;
}

bool ServerProcess::running() { return !reap(WNOHANG); }

int ServerProcess::wait_for_exit(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (running()) {
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return status_;
}

void ServerProcess::stop(int signal) {
  if (pid_ < 0) return;
  kill(pid_, signal);
  reap(0);
}

std::string ServerProcess::standard_output() const { return file_text(out_path_); }

std::string ServerProcess::standard_error() const { return file_text(err_path_); }

int connect_once(int receive_buffer) {
  // CLOEXEC: a server started later must not inherit, and so keep open, a test's connection.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(1433);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int connect_to_server(ServerProcess& server, milliseconds limit, int receive_buffer) {
  const auto deadline = Clock::now() + limit;
  while (server.running() && Clock::now() < deadline) {
    const int fd = connect_once(receive_buffer);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return -1;
}

std::string read_bytes(int fd, size_t count, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, remaining_ms(deadline)) <= 0) break;
    const size_t want = std::min(sizeof chunk, count - bytes.size());
    const ssize_t n = recv(fd, chunk, want, 0);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

size_t bytes_within(int fd, milliseconds window) {
  const auto deadline = Clock::now() + window;
  size_t total = 0;
  char chunk[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, remaining_ms(deadline)) > 0) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

void send_bytes(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void reset_connection(int fd) {
  const linger abort_on_close{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  close(fd);
}
