// The console of Windows: line input and echo off, keys read as input records, with the
// console functions that Windows 2000 and XP have.
#include <windows.h>

#include <cstdlib>

#include "terminal.h"

namespace player {

namespace {

HANDLE console_input = nullptr;
DWORD original_mode = 0;
bool taken = false;

void give_back() {
  // Ignored: a console that went away needs no mode.
  if (taken) (void)SetConsoleMode(console_input, original_mode);
}

extern "C" void give_back_at_exit() { give_back(); }

// Whether handle is a console's, whose mode then goes to mode.
bool is_console(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

Keyboard::Keyboard() {
  console_input = GetStdHandle(STD_INPUT_HANDLE);
  if (!is_console(console_input, original_mode)) return;
  // Each key as it comes, unseen; processed input stays, so Ctrl+C is still a stop request.
  const DWORD keys_mode =
      original_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  // Ignored: atexit fails only past 32 functions, and this is the program's one.
  (void)std::atexit(give_back_at_exit);
  if (SetConsoleMode(console_input, keys_mode) == 0) return;
  taken = true;
  attached_ = true;
}

Keyboard::~Keyboard() {
  give_back();
  taken = false;
}

std::string Keyboard::keys() {
  std::string keys;
  if (!attached_) return keys;
  // A look at the handle, which a console signals while input waits: Wine reads its terminal
  // for the console only when a wait asks, and Windows answers at once either way.
  (void)WaitForSingleObject(console_input, 0);  // ignored: the count below tells all
  for (;;) {
    DWORD waiting = 0;
    if (GetNumberOfConsoleInputEvents(console_input, &waiting) == 0) {
      attached_ = false;  // the console is gone: no key comes again
      return keys;
    }
    if (waiting == 0) return keys;
    INPUT_RECORD records[16];
    DWORD got = 0;
    const DWORD wanted = waiting < 16 ? waiting : 16;
    if (ReadConsoleInputA(console_input, records, wanted, &got) == 0) {
      attached_ = false;
      return keys;
    }
    for (DWORD i = 0; i < got; ++i) {
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      // Only a key going down, with a character: not its release, nor Shift alone.
      if (records[i].EventType == KEY_EVENT && key.bKeyDown != 0 && key.uChar.AsciiChar != 0) {
        keys.append(key.wRepeatCount > 0 ? key.wRepeatCount : 1, key.uChar.AsciiChar);
      }
    }
  }
}

// The console's handle is no socket, which is all that the wait watches.
int Keyboard::descriptor() const { return -1; }

bool error_is_terminal() {
  DWORD mode = 0;
  return is_console(GetStdHandle(STD_ERROR_HANDLE), mode);
}

}  // namespace player
