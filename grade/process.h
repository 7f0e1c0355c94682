// The programs a grade runs, the one place where the two systems differ: the client under
// test as a process tree of its own (a process group on Linux, a job object on Windows), its
// standard input the null device, its standard output caught whole and its standard error's
// end; a player started beside it; and the threads that run cases side by side.
#ifndef GRADE_PROCESS_H
#define GRADE_PROCESS_H

#include <string>
#include <vector>

#include "arguments.h"
#include "sockets.h"

namespace grade {

// What one run of the client did.
struct ClientRun {
  bool started = false;
  std::string start_error;  // why it could not be started
  bool limited = false;     // still running at the limit, and ended with its whole tree
  bool signalled = false;   // ended by a signal, whose number status then holds
  int status = -1;          // its exit status
  double seconds = 0;       // from its start until it ended
  double cpu_seconds = 0;   // the CPU time of it and its children, as the system counted it
  std::string out;          // all of its standard output, up to kOutputCap bytes
  bool out_cut = false;     // it printed more than that
  std::string err;          // the end of its standard error
};

// The most of a client's standard output kept, and of its standard error's end.
constexpr std::size_t kOutputCap = std::size_t{64} << 20U;
constexpr std::size_t kErrorTail = std::size_t{64} << 10U;

// Runs command until it ends or limit_seconds pass, then ends whatever is left of its tree.
ClientRun run_client(const std::vector<std::string>& command, double limit_seconds);

// A joint_player serving one case, ended with the object.
class PlayerProcess {
 public:
  PlayerProcess() = default;
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  // Starts command and waits up to limit_seconds for its "listening on ADDR:PORT" line: the
  // port, or -1 with error set.
  int start(const std::vector<std::string>& command, double limit_seconds, std::string& error);
  // Whether a start that failed saw the player end first, as one that could not listen does.
  [[nodiscard]] bool ended_early() const { return ended_early_; }

 private:
  struct Handles;
  Handles* handles_ = nullptr;
  bool ended_early_ = false;
};

// What a player that did not start said, for the message: "; it said: ..." or "".
inline std::string player_words(std::string said) {
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  return said.empty() ? "" : "; it said: " + cli::escaped(said);
}

// Whether program names a file this system can run (a path, or a name found on the PATH);
// if not, why.
bool runnable(const std::string& program, std::string& why);

// The folder this program's own executable is in, ending in its separator.
std::string own_folder();

// The file name of the player beside joint_grade ("joint_player", "joint_player.exe").
const char* player_file_name();

// How many processors the system has.
int processor_count();

// A new file in the system's folder for temporary files, holding contents: its path, or ""
// with error set.
std::string temporary_file(const std::string& contents, std::string& error);

// The port s is bound to, or -1 if the system cannot say.
int bound_port(SOCKET s);

// Keeps s out of every program started later.
void keep_from_children(SOCKET s);

// Runs work(context) on count threads at once and returns once every one has returned.
void run_on_threads(int count, void (*work)(void*), void* context);

}  // namespace grade

#endif
