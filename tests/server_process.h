// Running the server under test as a child process, and talking to it as a client would.
#ifndef SERVER_PROCESS_H
#define SERVER_PROCESS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

using std::chrono::milliseconds;

// One run of a server command, its standard output and error caught in files.
class ServerProcess {
 public:
  // Starts command with extra NAME=VALUE entries added to this process's environment.
  explicit ServerProcess(const std::vector<std::string>& command,
                         const std::vector<std::string>& extra_env = {});
  // A server still running at the end of a test is killed, so the next one finds the port.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool running();
  // The wait status of the ended run, or -1 if it had not ended within limit.
  int wait_for_exit(milliseconds limit);
  // Kills the server with signal and waits for it to end.
  void stop(int signal);
  [[nodiscard]] std::string standard_output() const;
  [[nodiscard]] std::string standard_error() const;
  // The CPU time and peak memory of the ended run, as the system accounted them.
  [[nodiscard]] const rusage& usage() const { return usage_; }

 private:
  bool reap(int flags);

  pid_t pid_ = -1;
  int status_ = -1;
  rusage usage_{};
  std::string out_path_;
  std::string err_path_;
};

// A connection to 127.0.0.1:1433, made as soon as the server listens; -1 if it never did
// within limit or ended first. A receive_buffer above 0 sets the client's SO_RCVBUF.
int connect_to_server(ServerProcess& server, milliseconds limit, int receive_buffer = 0);
// A plain IPv4 connection to 127.0.0.1:1433, or -1; queued connections succeed too.
int connect_once(int receive_buffer = 0);
// Up to count bytes from fd: fewer when the connection ends or limit passes first.
std::string read_bytes(int fd, size_t count, milliseconds limit);
// How many bytes arrive on fd within window, counted until it passes or the connection ends.
size_t bytes_within(int fd, milliseconds window);
void send_bytes(int fd, const std::string& bytes);
// Closes fd with a reset instead of an orderly close.
void reset_connection(int fd);

#endif
