#include "recording.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace stream {

namespace {

constexpr char kMagic[] = "JOINTREC";
constexpr std::uint32_t kVersion = 1;

void put_little_endian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
}

std::uint64_t little_endian(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8U) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

bool refuse(std::string& error, std::size_t offset, const std::string& what) {
  error = "byte " + std::to_string(offset) + ": " + what;
  return false;
}

}  // namespace

std::string recording_header() {
  std::string header(kMagic, 8);
  put_little_endian(header, kVersion, 4);
  put_little_endian(header, kFrameSize, 4);
  return header;
}

std::string recording_entry(std::uint64_t microseconds, const char* frame) {
  std::string entry;
  entry.reserve(kRecordingEntrySize);
  put_little_endian(entry, microseconds, 8);
  entry.append(frame, kFrameSize);
  return entry;
}

bool parse_recording(const std::string& bytes, Recording& result, std::string& error) {
  // Built apart and handed over only whole, so that a refused file leaves no frame behind.
  result = Recording{};
  Recording recording;
  if (bytes.size() < kRecordingHeaderSize) {
    return refuse(error, bytes.size(),
                  "the file ends inside the 16-byte header of a joint stream recording");
  }
  if (bytes.compare(0, 8, kMagic) != 0) {
    return refuse(error, 0, "not a joint stream recording (it does not begin with JOINTREC)");
  }
  const std::uint64_t version = little_endian(bytes, 8, 4);
  if (version != kVersion) {
    return refuse(error, 8,
                  "recording version " + std::to_string(version) + ", where only 1 is known");
  }
  const std::uint64_t frame_size = little_endian(bytes, 12, 4);
  if (frame_size != kFrameSize) {
    return refuse(error, 12,
                  "frames of " + std::to_string(frame_size) + " bytes, where a frame has " +
                      std::to_string(kFrameSize));
  }
  const std::size_t body = bytes.size() - kRecordingHeaderSize;
  const std::size_t count = body / kRecordingEntrySize;
  if (count == 0 && body == 0) return refuse(error, bytes.size(), "the recording holds no frame");
  recording.microseconds.reserve(count);
  recording.frames.reserve(count * kFrameSize);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kRecordingHeaderSize + i * kRecordingEntrySize;
    const std::uint64_t time = little_endian(bytes, at, 8);
    if (i > 0 && time < recording.microseconds.back()) {
      return refuse(error, at,
                    "frame " + std::to_string(i + 1) + " has an earlier time than frame " +
                        std::to_string(i));
    }
    recording.microseconds.push_back(time);
    recording.frames.append(bytes, at + 8, kFrameSize);
  }
  if (body % kRecordingEntrySize != 0) {
    const std::size_t at = kRecordingHeaderSize + count * kRecordingEntrySize;
    return refuse(error, at,
                  "frame " + std::to_string(count + 1) +
                      " is cut short: " + std::to_string(bytes.size() - at) + " of its " +
                      std::to_string(kRecordingEntrySize) + " bytes are there");
  }
  result = std::move(recording);
  return true;
}

bool load_recording(const char* path, Recording& recording, std::string& error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    error = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  std::string bytes;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  // Ignored: the file was only read, and what was read is all that matters.
  (void)std::fclose(file);
  if (failed) {
    error = "cannot read it to its end";
    return false;
  }
  return parse_recording(bytes, recording, error);
}

RecordingWriter::~RecordingWriter() { (void)close(); }  // ignored: the owner has gone

bool RecordingWriter::open(const char* path) {
  (void)close();  // ignored: a new file replaces whatever was written before
  file_ = std::fopen(path, "wb");
  if (file_ == nullptr) return false;
  const std::string header = recording_header();
  return std::fwrite(header.data(), 1, header.size(), file_) == header.size() &&
         std::fflush(file_) == 0;
}

bool RecordingWriter::write(std::uint64_t microseconds, const char* frame) {
  if (file_ == nullptr) return false;
  const std::string entry = recording_entry(microseconds, frame);
  return std::fwrite(entry.data(), 1, entry.size(), file_) == entry.size() &&
         std::fflush(file_) == 0;
}

bool RecordingWriter::close() {
  if (file_ == nullptr) return true;
  const bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

}  // namespace stream
