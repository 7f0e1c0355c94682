// The terminal of a POSIX system: non-canonical mode without echo, through termios.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "terminal.h"

namespace player {

namespace {

// The mode found at start and the one the run sets, for the handlers below, which may run
// at any moment: only async-signal-safe calls touch them.
termios original_mode;
termios keys_mode;
volatile std::sig_atomic_t taken = 0;

void give_back() {
  // Ignored: a terminal that went away needs no mode.
  if (taken != 0) (void)tcsetattr(STDIN_FILENO, TCSANOW, &original_mode);
}

extern "C" void give_back_at_exit() { give_back(); }

// A signal that ends the run without its orderly stop (Ctrl+\ among them): the mode is
// given back, then the signal does what it would have done.
extern "C" void give_back_and_end(int signal) {
  give_back();
  // The handler was installed to run once (SA_RESETHAND): this raise takes the default.
  (void)raise(signal);
}

// Ctrl+Z: the shell gets its terminal as it was while the run is stopped, and the run takes
// it again when it goes on.
extern "C" void give_back_and_stop(int signal) {
  const int saved = errno;
  give_back();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  (void)sigaction(signal, &stop, nullptr);  // ignored: a good signal number cannot fail
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  (void)raise(signal);
  // The raise waits for the signal's own mask to lift; here it stops the process.
  (void)sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  // Going on again.
  struct sigaction again {};
  again.sa_handler = give_back_and_stop;
  sigemptyset(&again.sa_mask);
  (void)sigaction(signal, &again, nullptr);
  if (taken != 0) (void)tcsetattr(STDIN_FILENO, TCSANOW, &keys_mode);
  errno = saved;
}

void handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  // Ignored: sigaction fails only for a bad signal number, and these are good ones.
  (void)sigaction(signal, &action, nullptr);
}

}  // namespace

Keyboard::Keyboard() {
  if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &original_mode) != 0) return;
  keys_mode = original_mode;
  // Each key as it comes, unseen; ISIG stays, so Ctrl+C is still SIGINT. A read takes what is
  // there and never waits (VMIN and VTIME 0), so the descriptor itself stays blocking, as
  // the shell that shares it expects.
  keys_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys_mode.c_cc[VMIN] = 0;
  keys_mode.c_cc[VTIME] = 0;
  // The handlers first, so that no moment leaves the terminal taken and nothing to give it
  // back.
  // Ignored: atexit fails only past 32 functions, and this is the program's one.
  (void)std::atexit(give_back_at_exit);
  for (const int signal : {SIGQUIT, SIGABRT}) {
    handle(signal, give_back_and_end, static_cast<int>(SA_RESETHAND));
  }
  handle(SIGTSTP, give_back_and_stop, 0);
  taken = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys_mode) != 0) {
    taken = 0;
    return;
  }
  attached_ = true;
}

Keyboard::~Keyboard() {
  give_back();
  taken = 0;
}

std::string Keyboard::keys() {
  std::string keys;
  if (!attached_) return keys;
  char chunk[64];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n > 0) {
      keys.append(chunk, static_cast<std::size_t>(n));
      if (n == static_cast<ssize_t>(sizeof chunk)) continue;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 || (n == 0 && isatty(STDIN_FILENO) == 0)) {
      // The terminal is gone (a hang-up): no key comes again, and the wait stops watching.
      attached_ = false;
    }
    return keys;
  }
}

int Keyboard::descriptor() const { return attached_ ? STDIN_FILENO : -1; }

bool error_is_terminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace player
