// On POSIX: a handler for SIGINT, SIGTERM and SIGHUP that removes the new file, then ends the
// run as the signal would have.
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "stop_cleanup.h"

namespace convert {

namespace {

// The new file's name, for the handler: a fixed buffer, as a handler may not allocate.
char pending[4096];
volatile std::sig_atomic_t has_pending = 0;

void remove_pending(int signal_number) {
  if (has_pending != 0) (void)unlink(pending);  // ignored: the run ends either way
  (void)std::signal(signal_number, SIG_DFL);    // ignored: raise then ends the run anyway
  (void)std::raise(signal_number);
}

sigset_t stops;
sigset_t before;

}  // namespace

void hold_stops() {
  (void)sigemptyset(&stops);  // ignored: it cannot fail on a set of our own
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    (void)sigaddset(&stops, s);            // ignored: each is a valid signal
    (void)std::signal(s, remove_pending);  // ignored: without it, only the cleanup is lost
  }
  (void)sigprocmask(SIG_BLOCK, &stops, &before);  // ignored: as above
}

void remove_at_stop(const std::string& path) {
  has_pending = 0;
  // A name too long for the buffer is one no file has: its making failed already.
  if (!path.empty() && path.size() < sizeof pending) {
    std::memcpy(pending, path.c_str(), path.size() + 1);
    has_pending = 1;
  }
  (void)sigprocmask(SIG_SETMASK, &before, nullptr);  // ignored: it restores the mask read
}

}  // namespace convert
