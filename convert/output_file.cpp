// Writing a conversion's output as stream's WholeFile does for every program, each failure
// worded by the step it came in.
#include "output_file.h"

#include "stop_cleanup.h"
#include "whole_file.h"

namespace convert {

namespace {

// What could not be done, in the step the writer failed in.
const char* failed_step(const stream::WholeFile& file) {
  switch (file.failed_step()) {
    case stream::WholeFile::Step::kOpen:
      return file.beside() ? "cannot create a file beside it" : "cannot open it";
    case stream::WholeFile::Step::kWrite:
      return "cannot write it";
    case stream::WholeFile::Step::kStore:
      return "cannot store it";
    default:
      return "cannot give it its name";
  }
}

}  // namespace

bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error) {
  stream::WholeFile file;
  hold_stops();
  const bool opened = file.open(path);
  remove_at_stop(opened && file.beside() ? file.written() : "");
  const bool done = opened && file.write(bytes) && file.close();
  // The new file is gone now: in the output's place, or removed by the writer.
  remove_at_stop("");
  if (!done) error = std::string(failed_step(file)) + ": " + file.error();
  return done;
}

}  // namespace convert
