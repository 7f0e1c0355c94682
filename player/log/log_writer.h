// Lines for standard error, written by a thread of their own: an output that cannot take them
// now (a pipe nobody reads, a terminal stopped with Ctrl+S) never stalls the serving thread.
// Lines wait in a bounded queue; past it they are counted and dropped, and once the queue has
// drained one line says how many ("N log lines dropped"). A line too long for a quarter of the
// queue keeps its start and says how much of it was left out, rather than never fit. The
// standard stream's own flags, which the player shares with its shell, are left as they are.
#ifndef PLAYER_LOG_WRITER_H
#define PLAYER_LOG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace player {

class LogWriter {
 public:
  // The most bytes of lines that wait for the output; more are dropped.
  static constexpr std::size_t kQueueBytes = std::size_t{64} * 1024;
  // The most bytes of a line written whole; a longer one keeps as many and ends
  // "... (N more bytes left out)".
  static constexpr std::size_t kLineBytes = kQueueBytes / 4;

  // Starts the thread, which writes to descriptor (on Windows a handle), -1 for standard
  // error; if the system will not start one, lines are written as they come. A writer that
  // gathers waits 2 ms after the first line before it writes, so that a line a frame costs
  // a write 500 times a second at most, not one a frame.
  explicit LogWriter(long descriptor = -1, bool gathers = false);
  // Waits up to 2 s for the queue to drain and ends the thread; if the output takes nothing
  // all that time, the thread is left to the end of the process with what it holds.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Queues line, which ends in '\n', shortened if it is longer than kLineBytes, or counts it
  // as dropped if the queue is full.
  void write(std::string line);

  // The platform's thread, lock and wake-up, and its write to standard error
  // (log_thread_posix.cpp, log_thread_windows.cpp).
  class Thread;
  // What the two threads share, the thread among it.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace player

#endif
