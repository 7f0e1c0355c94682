// Files of a case's own in a temporary folder, each named by mkstemp: suites of other trees
// run at the same time on this machine, and must never write or remove a file of this one.
// Header-only, so that the unit tests of the Windows build have it too.
#ifndef TEST_SUPPORT_TEMP_FILE_H
#define TEST_SUPPORT_TEMP_FILE_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

// $TMPDIR, else /tmp.
inline std::string temp_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr ? dir : "/tmp";
}

// Makes an empty file in folder whose name starts with joint_test_WHAT_, and gives its path;
// "" if none could be made. The caller removes it.
inline std::string new_temp_file(const std::string& what,
                                 const std::string& folder = temp_folder()) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += "joint_test_" + what + "_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  // Ignored: the file is made and named, which is all it is for; the caller opens it again.
  (void)close(fd);
  return path;
}

// A temporary file holding bytes, removed when the case ends, however it ends.
class TempFile {
 public:
  explicit TempFile(const std::string& what, const std::string& bytes = "",
                    const std::string& folder = temp_folder())
      : path_(new_temp_file(what, folder)) {
    if (!path_.empty() && !bytes.empty()) std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() {
    // Ignored: a file that cannot be removed is left behind, named as the suite's own.
    if (!path_.empty()) (void)unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Its path; "" if it could not be made.
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#endif
