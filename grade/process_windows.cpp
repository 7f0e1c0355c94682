#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "process.h"

namespace grade {

namespace {

// After the client has ended, how long what it left behind may hold its output open.
constexpr DWORD kDrainMs = 2000;

// Taken while a child is made: for that moment alone its pipe ends are inheritable, so that
// a child started by another thread at the same time cannot inherit them and hold them open.
struct SpawnLock {
  SpawnLock() { InitializeCriticalSection(&section); }
  ~SpawnLock() { DeleteCriticalSection(&section); }
  SpawnLock(const SpawnLock&) = delete;
  SpawnLock& operator=(const SpawnLock&) = delete;
  CRITICAL_SECTION section;
};
SpawnLock spawn_lock;

void close_handle(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) (void)CloseHandle(h);  // ignored: nothing to undo
  h = nullptr;
}

// One argument as the C runtime of the child reads it back: quoted where it holds a space,
// a tab or a quote, with the backslashes before a quote doubled.
std::string quoted_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

std::string error_text(DWORD code) { return "error " + std::to_string(code); }

struct Spawned {
  PROCESS_INFORMATION process{};
  HANDLE out = nullptr;  // the read ends of its standard output and error; null where not caught
  HANDLE err = nullptr;
  std::string error;
};

// Starts command suspended, its input the null device, its output and error into pipes when
// asked for (else the null device); extra, when given, is inherited too (a player's
// --frame-times pipe).
Spawned spawn(const std::vector<std::string>& command, bool catch_err, HANDLE extra = nullptr) {
  Spawned child;
  std::string line;
  for (const std::string& arg : command) line += (line.empty() ? "" : " ") + quoted_argument(arg);
  HANDLE out_write = nullptr;
  HANDLE err_write = nullptr;
  if (CreatePipe(&child.out, &out_write, nullptr, 0) == 0 ||
      (catch_err && CreatePipe(&child.err, &err_write, nullptr, 0) == 0)) {
    child.error = "no pipe: " + error_text(GetLastError());
    close_handle(child.out);
    close_handle(out_write);
    return child;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  EnterCriticalSection(&spawn_lock.section);
  HANDLE null_in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, 0, nullptr);
  HANDLE null_err = catch_err
                        ? nullptr
                        : CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherited, OPEN_EXISTING, 0, nullptr);
  // Ignored: a handle that stays uninherited shows as a child without that stream.
  (void)SetHandleInformation(out_write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  if (catch_err) (void)SetHandleInformation(err_write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  if (extra != nullptr) (void)SetHandleInformation(extra, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = out_write;
  startup.hStdError = catch_err ? err_write : null_err;
  const BOOL made = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                   nullptr, nullptr, &startup, &child.process);
  const DWORD code = GetLastError();
  close_handle(out_write);
  close_handle(err_write);
  close_handle(null_in);
  close_handle(null_err);
  if (extra != nullptr) (void)SetHandleInformation(extra, HANDLE_FLAG_INHERIT, 0);
  LeaveCriticalSection(&spawn_lock.section);
  if (made == 0 || child.process.hProcess == nullptr) {
    child.error = code == ERROR_BAD_EXE_FORMAT ? "no program this system can run (error 193)"
                                               : error_text(code);
    child.process = PROCESS_INFORMATION{};
    close_handle(child.out);
    close_handle(child.err);
  }
  return child;
}

// How often a wait looks for a stop request.
constexpr DWORD kLookMs = 50;

// One pipe read to its end on a thread of its own, as anonymous pipes cannot be waited on:
// standard output handed to its sink as it comes, standard error's end kept. The reader
// outlives the run when something that left the job holds the pipe open: the run then lets
// go of its sink (under the lock) and of the reader, which the thread deletes as it ends.
struct PipeReader {
  PipeReader(HANDLE read_from, OutputSink* to) : pipe(read_from), sink(to) {
    InitializeCriticalSection(&lock);
  }
  ~PipeReader() { DeleteCriticalSection(&lock); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  HANDLE pipe;
  OutputSink* sink;  // null: the end is kept in text
  std::string text;
  CRITICAL_SECTION lock;
  LONG holders = 2;  // the run and the thread; the last to let go deletes it
};

void let_go(PipeReader* reader) {
  if (InterlockedDecrement(&reader->holders) == 0) {
    close_handle(reader->pipe);
    delete reader;
  }
}

DWORD WINAPI read_pipe(void* context) {
  auto* reader = static_cast<PipeReader*>(context);
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(reader->pipe, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
    EnterCriticalSection(&reader->lock);
    if (reader->sink != nullptr) {
      reader->sink->take(chunk, got);
    } else {
      reader->text.append(chunk, got);
      if (reader->text.size() > 2 * kErrorTail) {
        reader->text.erase(0, reader->text.size() - kErrorTail);
      }
    }
    LeaveCriticalSection(&reader->lock);
  }
  let_go(reader);
  return 0;
}

// Microseconds on a steady clock, for the client's times and the player's wait.
long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double seconds_of(LARGE_INTEGER hundreds_of_ns) {
  return static_cast<double>(hundreds_of_ns.QuadPart) / 1e7;
}

}  // namespace

ClientRun run_client(const std::vector<std::string>& command, double limit_seconds, OutputSink& out,
                     const std::function<void(const ClientRun&)>& started) {
  ClientRun run;
  const long long start = now_us();
  Spawned child = spawn(command, true);
  if (child.process.hProcess == nullptr) {
    run.start_error = child.error;
    started(run);
    return run;
  }
  run.started = true;
  // The whole tree goes with the job; where the job cannot be had (this program already in
  // one that forbids it), the client alone is ended.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job != nullptr && AssignProcessToJobObject(job, child.process.hProcess) == 0) {
    close_handle(job);
  }
  (void)ResumeThread(child.process.hThread);  // ignored: a client that never runs ends at the limit
  close_handle(child.process.hThread);
  started(run);
  PipeReader* readers[2] = {new PipeReader(child.out, &out), new PipeReader(child.err, nullptr)};
  HANDLE threads[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    threads[i] = CreateThread(nullptr, 0, read_pipe, readers[i], 0, nullptr);
    if (threads[i] == nullptr) let_go(readers[i]);  // the thread's share, never taken
  }
  const long long deadline = start + static_cast<long long>(limit_seconds * 1e6);
  for (;;) {
    const long long left_ms = (deadline - now_us() + 999) / 1000;
    const DWORD wait_ms =
        left_ms <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left_ms, kLookMs));
    if (WaitForSingleObject(child.process.hProcess, wait_ms) == WAIT_OBJECT_0) break;
    if (interrupted()) {
      run.interrupted = true;
      break;
    }
    if (now_us() >= deadline) {
      run.limited = true;
      break;
    }
  }
  // Whatever is left of the tree goes now, at the limit, at a stop, or after the client's
  // own end.
  if (job != nullptr) {
    (void)TerminateJobObject(job, 1);  // ignored: a job whose processes have all ended
  }
  if (run.limited || run.interrupted) (void)TerminateProcess(child.process.hProcess, 1);
  (void)WaitForSingleObject(child.process.hProcess, INFINITE);
  run.end_us = now_us();
  run.seconds = static_cast<double>(run.end_us - start) / 1e6;
  DWORD code = 0;
  (void)GetExitCodeProcess(child.process.hProcess, &code);  // ignored: 0 stays for an unknown end
  run.status = static_cast<int>(code);
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  FILETIME created{};
  FILETIME ended{};
  FILETIME kernel{};
  FILETIME user{};
  if (job != nullptr && QueryInformationJobObject(job, JobObjectBasicAccountingInformation,
                                                  &accounting, sizeof accounting, nullptr) != 0) {
    run.cpu_seconds = seconds_of(accounting.TotalUserTime) + seconds_of(accounting.TotalKernelTime);
  } else if (GetProcessTimes(child.process.hProcess, &created, &ended, &kernel, &user) != 0) {
    const auto seconds = [](const FILETIME& t) {
      return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32U) |
                                 t.dwLowDateTime) /
             1e7;
    };
    run.cpu_seconds = seconds(kernel) + seconds(user);
  }
  bool drained = true;
  for (HANDLE& thread : threads) {
    if (thread == nullptr) continue;
    drained = drained && WaitForSingleObject(thread, kDrainMs) == WAIT_OBJECT_0;
    close_handle(thread);
  }
  // From here on the run reads nothing more of a reader still reading.
  for (PipeReader* reader : readers) {
    EnterCriticalSection(&reader->lock);
    reader->sink = nullptr;
    if (reader == readers[1]) run.err = reader->text;
    LeaveCriticalSection(&reader->lock);
  }
  if (!drained) {
    // A process that left the job holds the output open: the case is judged without the rest.
    run.err += "\njoint_grade: the client's output stayed open after it ended";
  }
  for (PipeReader* reader : readers) let_go(reader);
  close_handle(child.process.hProcess);
  close_handle(job);
  if (run.err.size() > kErrorTail) run.err.erase(0, run.err.size() - kErrorTail);
  return run;
}

struct PlayerProcess::Handles {
  HANDLE process = nullptr;
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  HANDLE times = nullptr;  // the read end of its --frame-times pipe
};

namespace {

// What pipe holds now, read without waiting, up to most bytes.
std::string waiting_text(HANDLE pipe, std::size_t most = 4096) {
  std::string text;
  DWORD waiting = 0;
  while (text.size() < most && PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) != 0 &&
         waiting > 0) {
    char chunk[512];
    DWORD got = 0;
    if (ReadFile(pipe, chunk, waiting < sizeof chunk ? waiting : sizeof chunk, &got, nullptr) ==
            0 ||
        got == 0) {
      break;
    }
    text.append(chunk, got);
  }
  return text;
}

}  // namespace

PlayerProcess::~PlayerProcess() {
  if (handles_ == nullptr) return;
  (void)TerminateProcess(handles_->process, 0);  // ignored: a player already gone
  (void)WaitForSingleObject(handles_->process, INFINITE);
  close_handle(handles_->process);
  close_handle(handles_->out);
  close_handle(handles_->err);
  close_handle(handles_->times);
  delete handles_;
}

int PlayerProcess::start(const std::vector<std::string>& command, double limit_seconds,
                         std::string& error, bool frame_times) {
  // Room for the times of 50,000 frames, read once the client has ended.
  HANDLE times = nullptr;
  HANDLE times_write = nullptr;
  std::vector<std::string> timed = command;
  if (frame_times && CreatePipe(&times, &times_write, nullptr, 1U << 20U) != 0) {
    timed.insert(timed.end(),
                 {"--frame-times", std::to_string(reinterpret_cast<INT_PTR>(times_write))});
  }
  Spawned child = spawn(timed, true, times_write);
  close_handle(times_write);
  if (child.process.hProcess == nullptr) {
    close_handle(times);
    error = "cannot start " + command[0] + ": " + child.error;
    return -1;
  }
  (void)ResumeThread(child.process.hThread);  // ignored: a player that never runs never answers
  close_handle(child.process.hThread);
  handles_ = new Handles{child.process.hProcess, child.out, child.err, times};
  const long long deadline = now_us() + static_cast<long long>(limit_seconds * 1e6);
  std::string out;
  const std::string announced = "listening on ";
  for (;;) {
    const std::size_t end = out.find('\n');
    if (end != std::string::npos) {
      const std::size_t colon = out.rfind(':', end);
      if (out.compare(0, announced.size(), announced) == 0 && colon != std::string::npos) {
        return std::atoi(out.c_str() + colon + 1);
      }
      break;
    }
    DWORD waiting = 0;
    if (PeekNamedPipe(child.out, nullptr, 0, nullptr, &waiting, nullptr) == 0) break;
    if (waiting == 0) {
      if (now_us() >= deadline || interrupted()) break;
      Sleep(2);
      continue;
    }
    char chunk[512];
    DWORD got = 0;
    const DWORD want = waiting < sizeof chunk ? waiting : sizeof chunk;
    if (ReadFile(child.out, chunk, want, &got, nullptr) == 0 || got == 0) break;
    out.append(chunk, got);
  }
  DWORD code = 0;
  const bool ended = WaitForSingleObject(child.process.hProcess, 0) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(child.process.hProcess, &code) != 0;
  ended_early_ = ended;
  if (interrupted()) {
    error = "joint_grade was interrupted";
    return -1;
  }
  error = command[0] +
          (ended ? " ended with exit status " + std::to_string(code) +
                       " before it said where it listens"
                 : " did not say where it listens within " +
                       std::to_string(static_cast<int>(limit_seconds)) + " s") +
          player_words(out + waiting_text(child.err));
  return -1;
}

std::string PlayerProcess::departure(double limit_seconds) {
  if (handles_ == nullptr) return "";
  const long long deadline = now_us() + static_cast<long long>(limit_seconds * 1e6);
  for (;;) {
    if (said_.size() < kErrorTail) said_ += waiting_text(handles_->err);
    const std::size_t at = said_.find(" left after ");
    const std::size_t end = at == std::string::npos ? at : said_.find('\n', at);
    if (end != std::string::npos) {
      const std::size_t begin = said_.rfind('\n', at);
      const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
      std::string line = said_.substr(from, end - from);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (now_us() >= deadline || interrupted()) return "";
    Sleep(2);
  }
}

std::string PlayerProcess::frame_times(long lines, double limit_seconds) {
  std::string text;
  if (handles_ == nullptr || handles_->times == nullptr) return text;
  const long long deadline = now_us() + static_cast<long long>(limit_seconds * 1e6);
  for (;;) {
    text += waiting_text(handles_->times, std::string::npos);
    DWORD waiting = 0;
    const bool open = PeekNamedPipe(handles_->times, nullptr, 0, nullptr, &waiting, nullptr) != 0;
    if (!open || std::count(text.begin(), text.end(), '\n') >= lines || now_us() >= deadline ||
        interrupted()) {
      return text;
    }
    Sleep(2);
  }
}

bool runnable(const std::string& program, std::string& why) {
  std::string path = program;
  if (program.find_first_of("\\/:") == std::string::npos) {
    char found[MAX_PATH];
    const DWORD size = SearchPathA(nullptr, program.c_str(), ".exe", MAX_PATH, found, nullptr);
    if (size == 0 || size >= MAX_PATH) {
      why = "not found on the PATH";
      return false;
    }
    path = found;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // CreateProcess adds .exe to a name without it, as here.
    if (GetFileAttributesA((path + ".exe").c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    why = "no such file";
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = "not a file";
    return false;
  }
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  // As written, in the case-blind names of Windows, either slash, without a leading ".\":
  // the calls that would make a path whole are not in every Windows this program runs on.
  const auto plain = [](std::string path) {
    for (char& c : path) {
      c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (path.rfind(".\\", 0) == 0) path.erase(0, 2);
    return path;
  };
  return plain(a) == plain(b);
}

int run_as_keeper(int /*argc*/, char** /*argv*/) { return -1; }

void take_in_orphans() {}

void end_leftover_children() {}

std::string own_folder() {
  char path[MAX_PATH];
  const DWORD size = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) return "";
  const std::string whole(path, size);
  return whole.substr(0, whole.find_last_of("\\/") + 1);
}

const char* player_file_name() { return "joint_player.exe"; }

int processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

std::string temporary_file(const std::string& contents, std::string& error) {
  char folder[MAX_PATH];
  char path[MAX_PATH];
  const DWORD size = GetTempPathA(MAX_PATH, folder);
  if (size == 0 || size >= MAX_PATH || GetTempFileNameA(folder, "jg", 0, path) == 0) {
    error = "no temporary file: " + error_text(GetLastError());
    return "";
  }
  std::FILE* file = std::fopen(path, "wb");
  const bool written =
      file != nullptr && std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    error = std::string(path) + ": cannot be written";
    (void)DeleteFileA(path);  // ignored: a file half written is of no use either way
    return "";
  }
  return path;
}

FolderState folder_state(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FolderState::kMissing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderState::kNotAFolder;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return FolderState::kEmpty;
  FolderState state = FolderState::kEmpty;
  do {
    if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
      state = FolderState::kNotEmpty;
      break;
    }
  } while (FindNextFileA(search, &found) != 0);
  (void)FindClose(search);  // ignored: only read
  return state;
}

bool make_folder(const std::string& path, std::string& error) {
  if (CreateDirectoryA(path.c_str(), nullptr) != 0) return true;
  error = error_text(GetLastError());
  return false;
}

void remove_empty_folder(const std::string& path) {
  (void)RemoveDirectoryA(path.c_str());  // ignored: a folder that holds something stays
}

void make_executable(const std::string& /*path*/) {}  // Windows runs a file by its kind

std::string current_folder() {
  char path[MAX_PATH];
  const DWORD size = GetCurrentDirectoryA(MAX_PATH, path);
  if (size == 0 || size >= MAX_PATH) return "";
  const std::string whole(path, size);
  return whole + (whole.back() == '\\' ? "" : "\\");
}

bool error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int bound_port(SOCKET s) {
  sockaddr_in bound{};
  int size = sizeof bound;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size) != 0) return -1;
  return ntohs(bound.sin_port);
}

void keep_from_children(SOCKET s) {
  // Ignored: a socket that stays inheritable only lets a child hold a port it never uses.
  (void)SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

// A thread's start for run_on_threads: the work and its context, in one.
struct ThreadStart {
  void (*work)(void*);
  void* context;
};

DWORD WINAPI start_thread(void* start) {
  const ThreadStart& s = *static_cast<ThreadStart*>(start);
  s.work(s.context);
  return 0;
}

void run_on_threads(int count, void (*work)(void*), void* context) {
  ThreadStart start{work, context};
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, start_thread, &start, 0, nullptr);
    if (thread != nullptr) threads.push_back(thread);
  }
  // With no thread at all the work is done here, so that a run never stops short.
  if (threads.empty()) work(context);
  for (HANDLE& thread : threads) {
    (void)WaitForSingleObject(thread, INFINITE);
    close_handle(thread);
  }
}

}  // namespace grade
