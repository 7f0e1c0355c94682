// libFuzzer target for the recording reader, which reads whatever file a user names: any
// bytes give a whole recording or one error that names a byte inside them, never a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recording.h"

namespace {

// A broken promise is a crash, which libFuzzer reports with the input that caused it.
void require(bool kept, const char* promise, const std::string& error) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s (error \"%s\")\n", promise, error.c_str());
  std::abort();
}

// The offset an error names: "byte N: ...".
long long named_offset(const std::string& error) {
  if (error.rfind("byte ", 0) != 0) return -1;
  char* end = nullptr;
  const long long offset = std::strtoll(error.c_str() + 5, &end, 10);
  return end != nullptr && *end == ':' ? offset : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  stream::Recording recording;
  std::string error;
  if (!stream::parse_recording(bytes, recording, error)) {
    const long long offset = named_offset(error);
    require(offset >= 0 && static_cast<std::size_t>(offset) <= size,
            "an error names a byte of the input", error);
    require(recording.count() == 0 && recording.frames.empty(), "a refused file gives no frame",
            error);
    return 0;
  }
  require(recording.count() >= 1, "a recording holds a frame", error);
  require(recording.frames.size() == 336 * recording.count(), "every time has its frame", error);
  require(size == stream::kRecordingHeaderSize + stream::kRecordingEntrySize * recording.count(),
          "every byte is part of the header or an entry", error);
  // Written out again, it is the same file, so a replay sends exactly what was recorded.
  std::string again = stream::recording_header();
  for (std::size_t i = 0; i < recording.count(); ++i) {
    if (i > 0) {
      require(recording.microseconds[i] >= recording.microseconds[i - 1], "times never decrease",
              error);
    }
    again += stream::recording_entry(recording.microseconds[i], recording.frame(i));
  }
  require(again == bytes, "the recording is the file", error);
  return 0;
}
