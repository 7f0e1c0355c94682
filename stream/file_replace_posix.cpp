// Putting a new file in place of an old one, over POSIX: rename replaces at once.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_replace.h"

namespace stream {

std::string through_links(const std::string& path) {
  std::string at = path;
  // As many links as the system follows in one name; a longer chain fails where it is opened.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
    std::string target(static_cast<std::size_t>(status.st_size) + 256, '\0');
    const ssize_t size = readlink(at.c_str(), target.data(), target.size());
    // A link that cannot be read, or that changed as it was read, is left to the open.
    if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(size));
    const std::size_t slash = at.rfind('/');
    if (target[0] == '/' || slash == std::string::npos) {
      at = target;
    } else {
      at.resize(slash + 1);  // the link's folder, where a relative target starts
      at += target;
    }
  }
  return path;
}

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
