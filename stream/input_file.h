// A file that a user names, read from its start a chunk at a time and never past a bound: a
// reader holds one chunk, not the file, and a device or a pipe that goes on is stopped at the
// bound instead of filling the memory. The readers of recordings, of frames as text and of
// BVH files read through it, each wording its refusals in its own terms.
#ifndef STREAM_INPUT_FILE_H
#define STREAM_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace stream {

class InputFile {
 public:
  // How much a read hands over at most.
  static constexpr std::size_t kChunkSize = 65536;

  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path to read at most most_bytes of it; false, with "cannot open it: " and the
  // system's reason in error(), if it cannot.
  bool open(const char* path, std::uint64_t most_bytes);

  // The next bytes, at most a chunk, valid until the next call. False at the end, at the
  // bound, or at a failure: past_bound() and error() tell them apart.
  bool read(const char*& bytes, std::size_t& size);

  // The size of a regular file, as the system gives it when opened; 0 for a device, a pipe
  // or a file whose size it cannot tell.
  [[nodiscard]] std::uint64_t regular_size() const { return regular_size_; }
  // Whether the file is a regular one, which then holds regular_size() bytes.
  [[nodiscard]] bool regular() const { return regular_; }
  // The bytes handed over so far.
  [[nodiscard]] std::uint64_t offset() const { return offset_; }
  // Whether the last read stopped because the file goes on past the bound.
  [[nodiscard]] bool past_bound() const { return past_bound_; }
  // Why the last read or the open failed, for a message: "cannot read it: Is a directory";
  // empty if nothing failed.
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  std::FILE* file_ = nullptr;
  std::vector<char> chunk_;
  std::uint64_t most_bytes_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t regular_size_ = 0;
  bool regular_ = false;
  bool past_bound_ = false;
  std::string error_;
};

}  // namespace stream

#endif
