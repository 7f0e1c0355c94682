// The log's thread on POSIX: a std::thread with every signal blocked, a mutex and a
// condition, and write(2).
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include "log_thread.h"

namespace player {

struct LogWriter::Thread::System {
  std::mutex mutex;
  std::condition_variable woken;
  std::thread thread;
};

LogWriter::Thread::Thread(void (*body)(void*), void* context)
    : system_(std::make_unique<System>()) {
  // The stop signals must reach the serving thread's wait, never this one: the new thread
  // starts with every signal blocked, as it inherits the mask of the one that starts it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  const bool masked = pthread_sigmask(SIG_BLOCK, &all, &before) == 0;
  try {
    system_->thread = std::thread(body, context);
  } catch (const std::system_error&) {
    // Left unstarted: the lines are then written as they come.
  }
  // Ignored: restoring a mask that was just read cannot fail.
  if (masked) (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

LogWriter::Thread::~Thread() {
  if (system_->thread.joinable()) system_->thread.join();
}

bool LogWriter::Thread::started() const { return system_->thread.joinable(); }

void LogWriter::Thread::lock() { system_->mutex.lock(); }

void LogWriter::Thread::unlock() { system_->mutex.unlock(); }

void LogWriter::Thread::wake() { system_->woken.notify_one(); }

void LogWriter::Thread::wait() {
  std::unique_lock<std::mutex> held(system_->mutex, std::adopt_lock);
  system_->woken.wait(held);
  // The caller keeps the lock it came with.
  (void)held.release();
}

void LogWriter::Thread::pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool LogWriter::Thread::write_out(long descriptor, const char* bytes, std::size_t size) {
  const int fd = descriptor < 0 ? STDERR_FILENO : static_cast<int>(descriptor);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace player
