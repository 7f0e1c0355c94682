// The keyboard and the screen of a run at a terminal: keys read one at a time as they are
// pressed, without echo, from standard input when it is a terminal (a console on Windows),
// and whether standard error is one too, for the progress line. The terminal's own mode is
// given back however the run ends.
#ifndef PLAYER_TERMINAL_H
#define PLAYER_TERMINAL_H

#include <string>

namespace player {

class Keyboard {
 public:
  // Takes standard input's terminal, if it is one: each key comes at once and is not shown;
  // Ctrl+C and the other signal keys stay signals. Elsewhere nothing changes.
  Keyboard();
  // Gives the terminal back its mode.
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  [[nodiscard]] bool attached() const { return attached_; }
  // The keys pressed since the last call, without waiting; "" when none (or not attached).
  std::string keys();
  // A descriptor that a wait may watch for a key, -1 where none can be (on Windows the
  // console is looked at on each wake-up instead).
  [[nodiscard]] int descriptor() const;

 private:
  bool attached_ = false;
};

// Whether standard error is a terminal (a console on Windows): where a line rewritten in
// place reads as one.
bool error_is_terminal();

}  // namespace player

#endif
