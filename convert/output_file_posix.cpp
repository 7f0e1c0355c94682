// On POSIX: mkstemp beside the output, then fsync and rename(2), which replaces the name in
// one step. SIGINT, SIGTERM and SIGHUP remove the new file on their way out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "output_file.h"

namespace convert {

namespace {

// The new file's name, for the signal handler: a fixed buffer, as a handler may not allocate.
char pending[4096];
volatile std::sig_atomic_t has_pending = 0;

void remove_pending(int signal_number) {
  if (has_pending != 0) (void)unlink(pending);  // ignored: the run ends either way
  (void)std::signal(signal_number, SIG_DFL);    // ignored: raise then ends the run anyway
  (void)std::raise(signal_number);
}

// Ends an attempt that failed with code (an errno), leaving nothing of it behind.
bool failed(std::string& error, const char* what, int code) {
  error = std::string(what) + ": " + std::strerror(code);
  if (has_pending != 0) {
    has_pending = 0;
    (void)unlink(pending);  // ignored: the error already says what went wrong
  }
  return false;
}

}  // namespace

bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string temporary = path + ".XXXXXX";
  if (temporary.size() >= sizeof pending) {
    return failed(error, "cannot create a file beside it", ENAMETOOLONG);
  }
  std::memcpy(pending, temporary.c_str(), temporary.size() + 1);
  // The signals wait while the file is made, so that none comes between its making and the
  // handler's knowing of it.
  sigset_t signals;
  sigset_t before;
  (void)sigemptyset(&signals);  // ignored: it cannot fail on a set of our own
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    (void)sigaddset(&signals, s);          // ignored: each is a valid signal
    (void)std::signal(s, remove_pending);  // ignored: without it, only the cleanup is lost
  }
  (void)sigprocmask(SIG_BLOCK, &signals, &before);  // ignored: as above
  const int fd = mkstemp(pending);
  const int made = errno;
  has_pending = fd >= 0 ? 1 : 0;
  (void)sigprocmask(SIG_SETMASK, &before, nullptr);  // ignored: it restores the mask read
  if (fd < 0) return failed(error, "cannot create a file beside it", made);
  // mkstemp makes the file for its owner alone; the output gets a new file's usual mode.
  const mode_t mask = umask(0);
  (void)umask(mask);  // ignored: it only restores the mask just read
  if (fchmod(fd, 0666 & ~mask) != 0) {
    const int code = errno;
    (void)close(fd);  // ignored: the fchmod's error is the one to report
    return failed(error, "cannot set its mode", code);
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      (void)close(fd);  // ignored: the write's error is the one to report
      return failed(error, "cannot write it", code);
    }
    written += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) {
    const int code = errno;
    (void)close(fd);  // ignored: the fsync's error is the one to report
    return failed(error, "cannot store it", code);
  }
  if (close(fd) != 0) return failed(error, "cannot store it", errno);
  if (rename(pending, path.c_str()) != 0) return failed(error, "cannot give it its name", errno);
  has_pending = 0;
  return true;
}

}  // namespace convert
