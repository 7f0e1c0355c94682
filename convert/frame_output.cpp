#include "frame_output.h"

namespace convert {

bool FrameOutput::add(std::uint64_t microseconds, const char* frame, std::string& error) {
  refused_ = false;
  if (kind_ == Kind::kRecording && !bounds_.admit(microseconds, error)) {
    refused_ = true;
    return false;
  }
  if (!file_.is_open()) {
    if (!file_.open(path_, error)) return false;
    if (kind_ == Kind::kRecording) file_.pending() += stream::recording_header();
    if (kind_ == Kind::kCsv) file_.pending() += csv_header() + "\n";
  }
  std::string& bytes = file_.pending();
  if (kind_ == Kind::kRecording) stream::append_recording_entry(bytes, microseconds, frame);
  if (kind_ == Kind::kCsv) csv_rows_.append(bytes, microseconds, frame);
  if (kind_ == Kind::kJsonLines) json_lines_.append(bytes, microseconds, frame);
  return file_.write_some(error);
}

}  // namespace convert
