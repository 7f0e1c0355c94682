// Putting a new file in place of an old one, over POSIX: rename replaces at once.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_replace.h"

namespace stream {

std::string name_beside(const std::string& path) {
  return path + "." + std::to_string(getpid()) + ".part";
}

bool replaceable(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return errno == ENOENT;
  return S_ISREG(status.st_mode);
}

bool store(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool move_over(const std::string& from, const std::string& to, std::string& reason) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

}  // namespace stream
