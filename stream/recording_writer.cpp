// The recording's writer: its header, then its entries, into a file that takes the name
// given once the recording is whole.
#include "recording.h"

namespace stream {

bool RecordingWriter::open(const char* path) {
  return file_.open(path) && file_.write(recording_header());
}

bool RecordingWriter::write(std::uint64_t microseconds, const char* frame) {
  return file_.write(recording_entry(microseconds, frame));
}

}  // namespace stream
