// Writing a conversion's output as the frames come, whole or not at all: the bytes go to a new
// file beside the output, which takes the output's name only once all of them are stored, so
// that a failed or interrupted conversion leaves no half file under that name (and the file it
// would replace stays as it was).
#ifndef CONVERT_OUTPUT_FILE_H
#define CONVERT_OUTPUT_FILE_H

#include <string>

#include "whole_file.h"

namespace convert {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts the new file that is to take path's place; false, with the reason in error, if
  // it cannot.
  bool open(const std::string& path, std::string& error);
  // The bytes not yet written, to add to; write_some hands them to the file once they make a
  // chunk, so that the file takes few large writes.
  std::string& pending() { return pending_; }
  // False, with the reason, if a write failed; the file is then dropped.
  bool write_some(std::string& error);
  // Writes what is pending, stores it all and puts the file in path's place; false, with the
  // reason, if it cannot, and then nothing is left of it.
  bool close(std::string& error);
  // Drops the file, if one is under way.
  void discard();

  [[nodiscard]] bool is_open() const { return file_.is_open(); }

 private:
  // The reason for a failure, in the step the writer failed in.
  [[nodiscard]] std::string failure() const;

  stream::WholeFile file_;
  std::string pending_;
};

}  // namespace convert

#endif
