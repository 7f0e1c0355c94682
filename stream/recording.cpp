#include "recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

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

namespace {

bool check_header(const char* bytes, std::size_t size, std::string& error) {
  if (size < kRecordingHeaderSize) {
    return refuse(error, size,
                  "the file ends inside the 16-byte header of a joint stream recording");
  }
  const std::string header(bytes, kRecordingHeaderSize);
  if (header.compare(0, 8, kMagic) != 0) {
    return refuse(error, 0, "not a joint stream recording (it does not begin with JOINTREC)");
  }
  const std::uint64_t version = little_endian(header, 8, 4);
  if (version != kVersion) {
    return refuse(error, 8,
                  "recording version " + std::to_string(version) + ", where only 1 is known");
  }
  const std::uint64_t frame_size = little_endian(header, 12, 4);
  if (frame_size != kFrameSize) {
    return refuse(error, 12,
                  "frames of " + std::to_string(frame_size) + " bytes, where a frame has " +
                      std::to_string(kFrameSize));
  }
  return true;
}

// Adds entry number index (from 0), the kRecordingEntrySize bytes at entry, to recording, if
// its time may follow the one before.
bool add_entry(const char* entry, std::size_t index, Recording& recording, std::string& error) {
  const std::size_t at = kRecordingHeaderSize + index * kRecordingEntrySize;
  const std::uint64_t time = little_endian(std::string(entry, 8), 0, 8);
  if (index > 0 && time < recording.microseconds.back()) {
    return refuse(error, at,
                  "frame " + std::to_string(index + 1) + " has an earlier time than frame " +
                      std::to_string(index));
  }
  recording.microseconds.push_back(time);
  recording.frames.append(entry + 8, kFrameSize);
  return true;
}

// The end of a recording of count entries followed by rest bytes, total bytes in all: whether
// it is whole.
bool check_end(std::size_t count, std::size_t rest, std::size_t total, std::string& error) {
  if (count == 0 && rest == 0) return refuse(error, total, "the recording holds no frame");
  if (rest != 0) {
    const std::size_t at = total - rest;
    return refuse(error, at,
                  "frame " + std::to_string(count + 1) + " is cut short: " + std::to_string(rest) +
                      " of its " + std::to_string(kRecordingEntrySize) + " bytes are there");
  }
  return true;
}

std::string too_long(std::size_t most_bytes) {
  return "the recording goes on past " + std::to_string(most_bytes) +
         " bytes, the most a replay holds: a device or a pipe that does not end?";
}

// The size of the open file, where the system knows it: 0 for a pipe, a device or a file whose
// size it cannot tell.
std::size_t size_of(std::FILE* file) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
    return 0;
  }
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), ~std::size_t{0}));
}

// Up to size bytes from file into buffer, as many as there are: their count. errno tells a
// failure from the end.
std::size_t read_up_to(std::FILE* file, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = std::fread(buffer + got, 1, size - got, file);
    if (n == 0) break;
    got += n;
  }
  return got;
}

// Reads the recording from an open file, checking the header before anything else and every
// entry as it comes, so that no more is held than the recording's frames and one chunk.
bool read_recording(std::FILE* file, std::size_t most_bytes, Recording& recording,
                    std::string& error) {
  char header[kRecordingHeaderSize];
  errno = 0;
  const std::size_t got = read_up_to(file, header, sizeof header);
  if (std::ferror(file) != 0) {
    error = std::string("cannot read it: ") + std::strerror(errno);
    return false;
  }
  if (!check_header(header, got, error)) return false;
  const std::size_t size = size_of(file);
  if (size > most_bytes) return refuse(error, most_bytes, too_long(most_bytes));
  if (size > kRecordingHeaderSize) {
    const std::size_t entries = (size - kRecordingHeaderSize) / kRecordingEntrySize;
    recording.microseconds.reserve(entries);
    recording.frames.reserve(entries * kFrameSize);
  }
  // Whole entries at a time, the rest of a cut one carried to the front of the next chunk.
  std::vector<char> chunk(kRecordingEntrySize * 190);
  std::size_t held = 0;
  std::size_t total = kRecordingHeaderSize;
  for (;;) {
    const std::size_t n = read_up_to(file, chunk.data() + held, chunk.size() - held);
    if (std::ferror(file) != 0) {
      error = "cannot read it to its end: " + std::string(std::strerror(errno));
      return false;
    }
    if (n == 0) break;
    total += n;
    if (total > most_bytes) return refuse(error, most_bytes, too_long(most_bytes));
    held += n;
    std::size_t used = 0;
    for (; held - used >= kRecordingEntrySize; used += kRecordingEntrySize) {
      if (!add_entry(chunk.data() + used, recording.count(), recording, error)) return false;
    }
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(used),
              chunk.begin() + static_cast<std::ptrdiff_t>(held), chunk.begin());
    held -= used;
  }
  return check_end(recording.count(), held, total, error);
}

}  // namespace

bool parse_recording(const std::string& bytes, Recording& result, std::string& error) {
  // Built apart and handed over only whole, so that a refused file leaves no frame behind.
  result = Recording{};
  Recording recording;
  if (!check_header(bytes.data(), bytes.size(), error)) return false;
  const std::size_t body = bytes.size() - kRecordingHeaderSize;
  const std::size_t count = body / kRecordingEntrySize;
  recording.microseconds.reserve(count);
  recording.frames.reserve(count * kFrameSize);
  for (std::size_t i = 0; i < count; ++i) {
    const char* entry = bytes.data() + kRecordingHeaderSize + i * kRecordingEntrySize;
    if (!add_entry(entry, i, recording, error)) return false;
  }
  if (!check_end(count, body % kRecordingEntrySize, bytes.size(), error)) return false;
  result = std::move(recording);
  return true;
}

bool load_recording(const char* path, Recording& recording, std::string& error,
                    std::size_t most_bytes) {
  recording = Recording{};
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    error = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  Recording read_back;
  bool read = false;
  try {
    read = read_recording(file, most_bytes, read_back, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to hold it (" + std::to_string(read_back.count()) + " frames read)";
  }
  // Ignored: the file was only read, and what was read is all that matters.
  (void)std::fclose(file);
  if (read) recording = std::move(read_back);
  return read;
}

}  // namespace stream
