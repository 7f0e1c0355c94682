// On Windows: a new file beside the output (CREATE_NEW, so never one that exists), flushed
// to the disk, then MoveFileEx with MOVEFILE_REPLACE_EXISTING, which replaces the name in one
// step (Windows XP has it). Ctrl+C ends the program before it could remove the new file, so
// that file, and never a half output, may be left behind.
#include <windows.h>

#include "output_file.h"

namespace convert {

namespace {

// Ends an attempt that failed with code (GetLastError's), removing the file remove names.
bool failed(std::string& error, const char* what, DWORD code, const std::string& remove) {
  error = std::string(what) + ": Windows error " + std::to_string(code);
  if (!remove.empty()) (void)DeleteFileA(remove.c_str());  // ignored: the error says enough
  return false;
}

}  // namespace

bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error) {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string temporary;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temporary =
        path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    return failed(error, "cannot create a file beside it", GetLastError(), "");
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::size_t left = bytes.size() - written;
    const DWORD chunk = left > 0x10000000U ? 0x10000000U : static_cast<DWORD>(left);
    DWORD n = 0;
    if (WriteFile(file, bytes.data() + written, chunk, &n, nullptr) == 0 || n == 0) {
      const DWORD code = GetLastError();
      (void)CloseHandle(file);  // ignored: the write's error is the one to report
      return failed(error, "cannot write it", code, temporary);
    }
    written += n;
  }
  if (FlushFileBuffers(file) == 0) {
    const DWORD code = GetLastError();
    (void)CloseHandle(file);  // ignored: the flush's error is the one to report
    return failed(error, "cannot store it", code, temporary);
  }
  if (CloseHandle(file) == 0) return failed(error, "cannot store it", GetLastError(), temporary);
  if (MoveFileExA(temporary.c_str(), path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return failed(error, "cannot give it its name", GetLastError(), temporary);
  }
  return true;
}

}  // namespace convert
