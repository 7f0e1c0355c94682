// The platform's part of the log's writer: a thread, one lock, a wake-up for the writer, and
// the write of bytes to standard error, which may block for as long as the output takes.
#ifndef PLAYER_LOG_THREAD_H
#define PLAYER_LOG_THREAD_H

#include <cstddef>
#include <memory>

#include "log_writer.h"

namespace player {

class LogWriter::Thread {
 public:
  // Starts body(context) on a thread of its own, which takes none of the signals meant for
  // the process.
  Thread(void (*body)(void*), void* context);
  // Waits for the thread to end.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  [[nodiscard]] bool started() const;
  void lock();
  void unlock();
  // Wakes the thread if it waits.
  void wake();
  // With the lock held: lets it go, waits to be woken, and takes it again.
  void wait();
  // Sleeps ms milliseconds, for a wait that looks again.
  static void pause(int ms = 10);
  // Writes all of size bytes at bytes to descriptor (on Windows a handle), -1 for standard
  // error, each '\n' there as the system ends a line; false if the output failed.
  static bool write_out(long descriptor, const char* bytes, std::size_t size);

  // The platform's own, in the platform's file.
  struct System;

 private:
  std::unique_ptr<System> system_;
};

}  // namespace player

#endif
