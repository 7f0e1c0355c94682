// Sizes past 2 GiB, which a 32-bit build's plain stat cannot give: this file alone needs them.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's
#define _FILE_OFFSET_BITS 64

#include "input_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace stream {

InputFile::~InputFile() {
  // Ignored: the file was only read.
  if (file_ != nullptr) (void)std::fclose(file_);
}

bool InputFile::open(const char* path, std::uint64_t most_bytes) {
  most_bytes_ = most_bytes;
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr) {
    error_ = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  struct stat status {};
  regular_ = fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0;
  if (regular_) regular_size_ = static_cast<std::uint64_t>(status.st_size);
  chunk_.resize(kChunkSize);
  return true;
}

bool InputFile::read(const char*& bytes, std::size_t& size) {
  size = 0;
  if (file_ == nullptr || past_bound_ || !error_.empty()) return false;
  // At the bound, one byte more tells a file that ends there from one that goes on.
  const std::uint64_t left = most_bytes_ - offset_;
  const std::size_t want =
      left == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkSize));
  errno = 0;
  std::size_t got = 0;
  while (got < want) {
    const std::size_t n = std::fread(chunk_.data() + got, 1, want - got, file_);
    if (n == 0) break;
    got += n;
  }
  if (got == 0 && std::ferror(file_) != 0) {
    error_ = std::string(offset_ == 0 ? "cannot read it: " : "cannot read it to its end: ") +
             std::strerror(errno);
    return false;
  }
  if (left == 0 && got > 0) {
    past_bound_ = true;
    return false;
  }
  bytes = chunk_.data();
  size = got;
  offset_ += got;
  return got > 0;
}

}  // namespace stream
