// Writing a conversion's output whole or not at all: the bytes go to a new file beside the
// output, which takes the output's name only once all of them are stored, so that a failed or
// interrupted conversion leaves no half file under that name (and the file it would replace
// stays as it was).
#ifndef CONVERT_OUTPUT_FILE_H
#define CONVERT_OUTPUT_FILE_H

#include <string>

namespace convert {

// Stores bytes as the file at path, replacing any. False, with the reason in error, if it
// cannot; nothing is then left of the attempt.
bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace convert

#endif
