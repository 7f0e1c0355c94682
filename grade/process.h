// The programs a grade runs, the one place where the two systems differ: the client under
// test as a process tree of its own (under a keeper of its own on Linux, in a job object on
// Windows), its standard input the null device, its standard output handed on as it comes and
// its standard error's end kept; a player started beside it; and the threads that run cases
// side by side.
#ifndef GRADE_PROCESS_H
#define GRADE_PROCESS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "arguments.h"
#include "sockets.h"

namespace grade {

// Where a client's standard output goes as it comes, so that none of it need be kept.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void take(const char* bytes, std::size_t size) = 0;
};

// What one run of the client did.
struct ClientRun {
  bool started = false;
  std::string start_error;   // why it could not be started
  bool limited = false;      // still running at the limit, and ended with its whole tree
  bool interrupted = false;  // ended with its whole tree as this program was asked to stop
  bool signalled = false;    // ended by a signal, whose number status then holds
  int status = -1;           // its exit status
  double seconds = 0;        // from its start until it ended
  long long end_us = 0;      // when it ended, in microseconds of the steady clock
  double cpu_seconds = 0;    // the CPU time of it and its children, as the system counted it
  std::string err;           // the end of its standard error
};

// The most of a client's standard error's end kept.
constexpr std::size_t kErrorTail = std::size_t{64} << 10U;

// Runs command until it ends, limit_seconds pass or a stop is requested (interrupted() in
// sockets.h), then ends whatever is left of its tree. Its standard output goes to out as it
// comes; started is called once the client has started or could not be (run.started says
// which), before it runs on.
ClientRun run_client(const std::vector<std::string>& command, double limit_seconds, OutputSink& out,
                     const std::function<void(const ClientRun&)>& started);

// When this process was started as a client's keeper (on Linux, the copy of joint_grade that
// starts the client, takes in every process the client's tree leaves behind and ends them all
// with it), runs as one and gives its exit status; -1 when it was not, as on Windows, where a
// job object holds the tree.
int run_as_keeper(int argc, char** argv);

// Makes this process the one that every orphan of its children's trees is given to, where
// the system allows it (Linux), so that end_leftover_children can end them.
void take_in_orphans();

// Ends every child of this process that is still there, and every process they leave behind,
// once the run's own children (players and keepers) have all been waited for.
void end_leftover_children();

// A joint_player serving one case, ended with the object.
class PlayerProcess {
 public:
  PlayerProcess() = default;
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  // Starts command and waits up to limit_seconds for its "listening on ADDR:PORT" line: the
  // port, or -1 with error set (as when a stop is requested meanwhile). With frame_times, the
  // player also writes each frame's send time on a pipe of its own (--frame-times), which
  // frame_times() reads.
  int start(const std::vector<std::string>& command, double limit_seconds, std::string& error,
            bool frame_times = false);
  // The player's --frame-times lines so far ("CLIENT K MICROSECONDS"), waited for up to
  // limit_seconds until there are at least lines of them or the pipe has ended.
  std::string frame_times(long lines, double limit_seconds);
  // Whether a start that failed saw the player end first, as one that could not listen does.
  [[nodiscard]] bool ended_early() const { return ended_early_; }
  // The player's line for a client's departure ("client 1 (ADDR) left after ..."), waited
  // for up to limit_seconds: a player run without --quiet writes one as each client leaves.
  std::string departure(double limit_seconds);

 private:
  struct Handles;
  Handles* handles_ = nullptr;
  bool ended_early_ = false;
  std::string said_;  // what its standard error has given departure() so far
};

// What a player that did not start said, for the message: "; it said: ..." or "".
inline std::string player_words(std::string said) {
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  return said.empty() ? "" : "; it said: " + cli::escaped(said);
}

// Whether program names a file this system can run (a path, or a name found on the PATH);
// if not, why.
bool runnable(const std::string& program, std::string& why);

// Whether paths a and b name one file: the same file where both are there, else the same
// name in the same folder.
bool same_file(const std::string& a, const std::string& b);

// The folder this program's own executable is in, ending in its separator.
std::string own_folder();

// The file name of the player beside joint_grade ("joint_player", "joint_player.exe").
const char* player_file_name();

// How many processors the system has.
int processor_count();

// A new file in the system's folder for temporary files, holding contents: its path, or ""
// with error set.
std::string temporary_file(const std::string& contents, std::string& error);

// What stands at a path that is to be a folder of --explore's files.
enum class FolderState { kMissing, kEmpty, kNotEmpty, kNotAFolder };
FolderState folder_state(const std::string& path);

// Makes the folder path (its parent must be there); false with the system's reason if it
// cannot.
bool make_folder(const std::string& path, std::string& error);

// Removes the folder path if it is empty, as one made for files that never came.
void remove_empty_folder(const std::string& path);

// Lets the owner of the file at path run it (a shell script), where the system has such a
// right.
void make_executable(const std::string& path);

// The folder programs are run from now, ending in its separator; "" if it cannot be told.
std::string current_folder();

// Whether standard error is a terminal, where a progress line is rewritten in place.
bool error_is_terminal();

// The port s is bound to, or -1 if the system cannot say.
int bound_port(SOCKET s);

// Keeps s out of every program started later.
void keep_from_children(SOCKET s);

// Runs work(context) on count threads at once (as many as the system gives, and on this one
// if it gives none) and returns once every one has returned.
void run_on_threads(int count, void (*work)(void*), void* context);

}  // namespace grade

#endif
