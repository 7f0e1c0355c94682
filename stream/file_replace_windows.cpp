// Putting a new file in place of an old one, over Windows: a plain rename refuses a name that
// is taken, and MoveFileEx replaces it (Windows XP has it), on the disk before it returns.
#include <io.h>
#include <windows.h>

#include "file_replace.h"

namespace stream {

// Windows' symbolic links are rare, and need rights to make: a name is taken as it stands.
std::string through_links(const std::string& path) { return path; }

std::string name_beside(const std::string& path) {
  return path + "." + std::to_string(GetCurrentProcessId()) + ".part";
}

// A folder is no file to replace; any other name is taken for a file's, as a device name
// such as NUL is the same device with any extension, and cannot be written beside.
bool replaceable(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool store(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool move_over(const std::string& from, const std::string& to, std::string& reason) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
      0)
    return true;
  reason = "MoveFileEx() error " + std::to_string(GetLastError());
  return false;
}

}  // namespace stream
