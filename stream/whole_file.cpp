// A file written whole or not at all, over the system's steps of file_replace.h.
#include "whole_file.h"

#include <cerrno>
#include <cstring>

#include "file_replace.h"

namespace stream {

WholeFile::~WholeFile() { discard(); }

bool WholeFile::open(const std::string& path) {
  discard();
  path_ = through_links(path);
  written_ = replaceable(path_) ? name_beside(path_) : path_;
  failed_step_ = Step::kNone;
  file_ = std::fopen(written_.c_str(), "wb");
  if (file_ != nullptr) return true;
  fail(Step::kOpen);
  return false;
}

bool WholeFile::write(const std::string& bytes) {
  if (file_ == nullptr) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() &&
      std::fflush(file_) == 0) {
    return true;
  }
  fail(Step::kWrite);
  drop();
  return false;
}

bool WholeFile::close() {
  if (file_ == nullptr) return false;
  // A device or a pipe has no disk to store to, only its writes to take.
  const bool stored = beside() ? store(file_) : std::fflush(file_) == 0;
  if (!stored) fail(Step::kStore);
  // The file is closed before it moves, as Windows moves no open file.
  const bool closed = std::fclose(file_) == 0;
  if (stored && !closed) fail(Step::kStore);
  file_ = nullptr;
  if (stored && closed) {
    if (!beside() || move_over(written_, path_, error_)) return true;
    failed_step_ = Step::kMove;
  }
  drop();
  return false;
}

void WholeFile::discard() {
  if (file_ != nullptr) drop();
}

void WholeFile::fail(Step step) {
  error_ = std::strerror(errno);
  failed_step_ = step;
}

void WholeFile::drop() {
  if (file_ != nullptr) {
    // Ignored: the file is dropped either way.
    (void)std::fclose(file_);
    file_ = nullptr;
  }
  // Ignored: a new file that cannot be removed is left beside the old one, which is intact.
  if (beside()) (void)std::remove(written_.c_str());
}

}  // namespace stream
