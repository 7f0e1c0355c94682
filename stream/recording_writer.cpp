// The recording's writer: frames go to a new file beside the one named, which takes its place
// once the recording is whole.
#include <cerrno>
#include <cstring>

#include "file_replace.h"
#include "recording.h"

namespace stream {

namespace {

// The system's reason for the failure that errno holds.
std::string reason() { return std::strerror(errno); }

// Writes bytes to file and hands them to the system at once; false if either fails.
bool put(std::FILE* file, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

}  // namespace

RecordingWriter::~RecordingWriter() { discard(); }

bool RecordingWriter::open(const char* path) {
  discard();
  path_ = path;
  written_ = replaceable(path_) ? name_beside(path_) : path_;
  file_ = std::fopen(written_.c_str(), "wb");
  if (file_ == nullptr) {
    error_ = reason();
    return false;
  }
  if (!put(file_, recording_header())) {
    error_ = reason();
    drop();
    return false;
  }
  return true;
}

bool RecordingWriter::write(std::uint64_t microseconds, const char* frame) {
  if (file_ == nullptr) return false;
  if (put(file_, recording_entry(microseconds, frame))) return true;
  error_ = reason();
  drop();
  return false;
}

bool RecordingWriter::close() {
  if (file_ == nullptr) return false;
  // A device or a pipe has no disk to store to, only its writes to take.
  const bool stored = written_ == path_ ? std::fflush(file_) == 0 : store(file_);
  if (!stored) error_ = reason();
  // The file is closed before it moves, as Windows moves no open file.
  const bool closed = std::fclose(file_) == 0;
  if (stored && !closed) error_ = reason();
  file_ = nullptr;
  if (stored && closed && (written_ == path_ || move_over(written_, path_, error_))) return true;
  drop();
  return false;
}

void RecordingWriter::discard() {
  if (file_ != nullptr) drop();
}

void RecordingWriter::drop() {
  if (file_ != nullptr) {
    // Ignored: the recording is dropped either way.
    (void)std::fclose(file_);
    file_ = nullptr;
  }
  // Ignored: a new file that cannot be removed is left beside the old one, which is intact.
  if (written_ != path_) (void)std::remove(written_.c_str());
}

}  // namespace stream
