// Writing a conversion's output as stream's WholeFile does for every program, each failure
// worded by the step it came in, and the new file removed at a stop while it is written.
#include "output_file.h"

#include "stop_cleanup.h"

namespace convert {

namespace {

// What a chunk of pending bytes is: large enough that the writes cost little.
constexpr std::size_t kChunk = 1U << 18U;

}  // namespace

std::string OutputFile::failure() const {
  const char* step = "cannot give it its name";
  switch (file_.failed_step()) {
    case stream::WholeFile::Step::kOpen:
      step = file_.beside() ? "cannot create a file beside it" : "cannot open it";
      break;
    case stream::WholeFile::Step::kWrite:
      step = "cannot write it";
      break;
    case stream::WholeFile::Step::kStore:
      step = "cannot store it";
      break;
    default:
      break;
  }
  return std::string(step) + ": " + file_.error();
}

bool OutputFile::open(const std::string& path, std::string& error) {
  hold_stops();
  const bool opened = file_.open(path);
  remove_at_stop(opened && file_.beside() ? file_.written() : "");
  if (!opened) error = failure();
  pending_.clear();
  pending_.reserve(kChunk + (kChunk >> 2U));
  return opened;
}

bool OutputFile::write_some(std::string& error) {
  if (pending_.size() < kChunk) return true;
  const bool written = file_.write(pending_);
  pending_.clear();
  if (!written) {
    error = failure();
    remove_at_stop("");  // the writer has removed it
  }
  return written;
}

bool OutputFile::close(std::string& error) {
  const bool done = (pending_.empty() || file_.write(pending_)) && file_.close();
  pending_.clear();
  // The new file is gone now: in the output's place, or removed by the writer.
  remove_at_stop("");
  if (!done) error = failure();
  return done;
}

void OutputFile::discard() {
  if (!file_.is_open()) return;
  file_.discard();
  remove_at_stop("");
}

}  // namespace convert
