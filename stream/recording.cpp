#include "recording.h"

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

std::uint64_t little_endian(const char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8U) | static_cast<unsigned char>(bytes[i]);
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
  append_recording_entry(entry, microseconds, frame);
  return entry;
}

void append_recording_entry(std::string& bytes, std::uint64_t microseconds, const char* frame) {
  put_little_endian(bytes, microseconds, 8);
  bytes.append(frame, kFrameSize);
}

std::string recording_too_long(std::size_t most_bytes) {
  return "the recording goes on past " + std::to_string(most_bytes) +
         " bytes, the most a replay holds";
}

bool RecordingBounds::admit(std::uint64_t microseconds, std::string& error) {
  if (kRecordingHeaderSize + (count_ + 1) * kRecordingEntrySize > kMostRecordingBytes) {
    error = "frame " + std::to_string(count_ + 1) + ": " + recording_too_long(kMostRecordingBytes);
    return false;
  }
  if (count_ == 0) first_ = microseconds;
  if (microseconds >= first_ && microseconds - first_ > kLatestRecordedUs) {
    error = "frame " + std::to_string(count_ + 1) + " comes " +
            std::to_string(microseconds - first_) + " microseconds after the first, past the " +
            std::to_string(kLatestRecordedUs) + " (31 years) that a replay reaches";
    return false;
  }
  ++count_;
  return true;
}

namespace {

bool check_header(const char* bytes, std::size_t size, std::string& error) {
  if (size < kRecordingHeaderSize) {
    return refuse(error, size,
                  "the file ends inside the 16-byte header of a joint stream recording");
  }
  if (std::string(bytes, 8) != kMagic) {
    return refuse(error, 0, "not a joint stream recording (it does not begin with JOINTREC)");
  }
  const std::uint64_t version = little_endian(bytes + 8, 4);
  if (version != kVersion) {
    return refuse(error, 8,
                  "recording version " + std::to_string(version) + ", where only 1 is known");
  }
  const std::uint64_t frame_size = little_endian(bytes + 12, 4);
  if (frame_size != kFrameSize) {
    return refuse(error, 12,
                  "frames of " + std::to_string(frame_size) + " bytes, where a frame has " +
                      std::to_string(kFrameSize));
  }
  return true;
}

// Whether entry number index (from 0), at time, may follow the entry before it, at last.
bool check_time(std::uint64_t time, std::size_t index, std::uint64_t last, std::string& error) {
  if (index == 0 || time >= last) return true;
  return refuse(error, kRecordingHeaderSize + index * kRecordingEntrySize,
                "frame " + std::to_string(index + 1) + " has an earlier time than frame " +
                    std::to_string(index));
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

}  // namespace

bool RecordingReader::open(const char* path, std::string& error, std::size_t most_bytes) {
  error.clear();
  most_bytes_ = most_bytes;
  if (!file_.open(path, most_bytes)) {
    error = file_.error();
    return false;
  }
  // The header is read before anything else, so that a file that is no recording is named so
  // at once, whatever its size.
  entry_.clear();
  while (entry_.size() < kRecordingHeaderSize && fill(error)) {
  }
  if (!error.empty()) return false;
  if (!check_header(entry_.data(), entry_.size(), error)) return false;
  entry_.erase(0, kRecordingHeaderSize);
  if (file_.regular_size() > most_bytes) {
    return refuse(error, most_bytes,
                  recording_too_long(most_bytes) + " (the file has " +
                      std::to_string(file_.regular_size()) + " bytes)");
  }
  return true;
}

bool RecordingReader::fill(std::string& error) {
  if (chunk_used_ == chunk_size_) {
    chunk_used_ = 0;
    if (!file_.read(chunk_, chunk_size_)) {
      if (file_.past_bound()) {
        refuse(error, most_bytes_,
               recording_too_long(most_bytes_) + ": a device or a pipe that does not end?");
      } else {
        error = file_.error();
      }
      return false;
    }
  }
  const std::size_t want = std::max(kRecordingHeaderSize, kRecordingEntrySize) - entry_.size();
  const std::size_t n = std::min(want, chunk_size_ - chunk_used_);
  entry_.append(chunk_ + chunk_used_, n);
  chunk_used_ += n;
  return true;
}

bool RecordingReader::next(std::uint64_t& microseconds, const char*& frame, std::string& error) {
  error.clear();
  if (entry_.size() == kRecordingEntrySize) entry_.clear();  // the one handed over before
  while (entry_.size() < kRecordingEntrySize && fill(error)) {
  }
  if (!error.empty()) return false;
  if (entry_.size() < kRecordingEntrySize) {
    const std::size_t total = kRecordingHeaderSize + count_ * kRecordingEntrySize + entry_.size();
    check_end(count_, entry_.size(), total, error);
    return false;
  }
  microseconds = little_endian(entry_.data(), 8);
  if (!check_time(microseconds, count_, last_, error)) return false;
  last_ = microseconds;
  frame = entry_.data() + 8;
  ++count_;
  return true;
}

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
    const std::uint64_t time = little_endian(entry, 8);
    if (!check_time(time, i, i == 0 ? 0 : recording.microseconds.back(), error)) return false;
    recording.microseconds.push_back(time);
    recording.frames.append(entry + 8, kFrameSize);
  }
  if (!check_end(count, body % kRecordingEntrySize, bytes.size(), error)) return false;
  result = std::move(recording);
  return true;
}

bool load_recording(const char* path, Recording& recording, std::string& error,
                    std::size_t most_bytes) {
  recording = Recording{};
  Recording read_back;
  RecordingReader reader;
  try {
    if (!reader.open(path, error, most_bytes)) return false;
    const std::uint64_t size = reader.regular_size();
    if (size > kRecordingHeaderSize) {
      const auto entries =
          static_cast<std::size_t>((size - kRecordingHeaderSize) / kRecordingEntrySize);
      read_back.microseconds.reserve(entries);
      read_back.frames.reserve(entries * kFrameSize);
    }
    std::uint64_t time = 0;
    const char* frame = nullptr;
    while (reader.next(time, frame, error)) {
      read_back.microseconds.push_back(time);
      read_back.frames.append(frame, kFrameSize);
    }
  } catch (const std::bad_alloc&) {
    error = "not enough memory to hold it (" + std::to_string(read_back.count()) + " frames read)";
    return false;
  }
  if (!error.empty()) return false;
  recording = std::move(read_back);
  return true;
}

}  // namespace stream
