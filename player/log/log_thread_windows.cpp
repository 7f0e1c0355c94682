// The log's thread on Windows: CreateThread, a critical section, an auto-reset event, and
// WriteFile on the standard error handle, a line ending in CR LF as the C runtime writes it.
#include <windows.h>

#include <string>

#include "log_thread.h"

namespace player {

struct LogWriter::Thread::System {
  CRITICAL_SECTION section;
  HANDLE woken = nullptr;
  HANDLE thread = nullptr;
  void (*body)(void*) = nullptr;
  void* context = nullptr;
};

namespace {

DWORD WINAPI start(LPVOID system) {
  auto* s = static_cast<LogWriter::Thread::System*>(system);
  s->body(s->context);
  return 0;
}

}  // namespace

LogWriter::Thread::Thread(void (*body)(void*), void* context)
    : system_(std::make_unique<System>()) {
  InitializeCriticalSection(&system_->section);
  system_->body = body;
  system_->context = context;
  // Console events come on a thread of the system's own, so this one needs no mask.
  system_->woken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (system_->woken != nullptr) {
    system_->thread = CreateThread(nullptr, 0, start, system_.get(), 0, nullptr);
  }
}

LogWriter::Thread::~Thread() {
  if (system_->thread != nullptr) {
    // Ignored: a wait on a thread of this process fails only for a bad handle.
    (void)WaitForSingleObject(system_->thread, INFINITE);
    (void)CloseHandle(system_->thread);  // ignored: the process's handles go with it anyway
  }
  if (system_->woken != nullptr) (void)CloseHandle(system_->woken);  // ignored, likewise
  DeleteCriticalSection(&system_->section);
}

bool LogWriter::Thread::started() const { return system_->thread != nullptr; }

void LogWriter::Thread::lock() { EnterCriticalSection(&system_->section); }

void LogWriter::Thread::unlock() { LeaveCriticalSection(&system_->section); }

// Ignored: setting an event that exists cannot fail.
void LogWriter::Thread::wake() { (void)SetEvent(system_->woken); }

void LogWriter::Thread::wait() {
  LeaveCriticalSection(&system_->section);
  // Ignored: the caller looks at what it waits for again, woken or not.
  (void)WaitForSingleObject(system_->woken, INFINITE);
  EnterCriticalSection(&system_->section);
}

void LogWriter::Thread::pause(int ms) { Sleep(static_cast<DWORD>(ms)); }

bool LogWriter::Thread::write_out(long descriptor, const char* bytes, std::size_t size) {
  std::string text;
  text.reserve(size + size / 32);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\n' && descriptor < 0) text += '\r';
    text += bytes[i];
  }
  const HANDLE error = descriptor < 0 ? GetStdHandle(STD_ERROR_HANDLE)
                                      : reinterpret_cast<HANDLE>(static_cast<INT_PTR>(descriptor));
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (WriteFile(error, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                  nullptr) == 0 ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace player
