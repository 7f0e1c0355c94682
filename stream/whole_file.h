// A file written whole or not at all, for every program that writes one: the bytes go to a
// new file beside the one named, which takes that name only once every byte is stored, so
// that until then, and after any failure or drop, the file named keeps what it held and no
// new file is left beside it. A name that is a device or a pipe is written where it is, as
// it holds nothing to keep; a symbolic link is written through, the file it names replaced
// and the link kept, as a shell's > writes it. Each call that fails says why in error(), in
// the system's words.
#ifndef STREAM_WHOLE_FILE_H
#define STREAM_WHOLE_FILE_H

#include <cstdio>
#include <string>

namespace stream {

class WholeFile {
 public:
  // The step a failure came in, for a caller that words each one of its own.
  enum class Step { kNone, kOpen, kWrite, kStore, kMove };

  WholeFile() = default;
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Starts the file that is to take path's place; false if it cannot.
  bool open(const std::string& path);
  // Adds bytes and hands them to the system at once; false, and the file dropped, if it
  // cannot.
  bool write(const std::string& bytes);
  // Stores every byte and puts the file in path's place; false if it cannot, and then the
  // file is dropped.
  bool close();
  // Drops the file, if one is under way.
  void discard();

  // Whether a file is under way: opened, and neither failed nor ended since.
  [[nodiscard]] bool is_open() const { return file_ != nullptr; }
  // The name written to until close: a new one beside path, or path itself.
  [[nodiscard]] const std::string& written() const { return written_; }
  // Whether the file is written beside path, not in its place.
  [[nodiscard]] bool beside() const { return written_ != path_; }
  // The system's reason for the last failure, and the step it came in.
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] Step failed_step() const { return failed_step_; }

 private:
  // Keeps the system's reason for a failure in step.
  void fail(Step step);
  // Closes the file written and removes it unless it is path's own.
  void drop();

  std::FILE* file_ = nullptr;
  std::string path_;     // the name the file takes at its end
  std::string written_;  // the file written: path_ itself, or a new one beside it
  std::string error_;
  Step failed_step_ = Step::kNone;
};

}  // namespace stream

#endif
