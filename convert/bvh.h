// A motion capture file in the BVH format: the skeleton of its HIERARCHY (each joint's name,
// parent, OFFSET and CHANNELS in the joint's own order), read whole, then the channels' values
// of its MOTION's frames, read one frame at a time, so that a file of any length takes the
// memory of one frame.
#ifndef CONVERT_BVH_H
#define CONVERT_BVH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace convert {

enum class Channel { kXposition, kYposition, kZposition, kXrotation, kYrotation, kZrotation };

struct BvhJoint {
  std::string name;  // empty for an End Site
  int parent = -1;   // the index of its parent joint; -1 for the root
  double offset[3] = {0, 0, 0};
  std::vector<Channel> channels;  // in the order the file lists them
  std::size_t first_channel = 0;  // where its values start among a frame's
};

struct Bvh {
  std::vector<BvhJoint> joints;  // in the file's order: every parent before its children
  std::size_t channel_count = 0;
  std::uint64_t declared_frames = 0;  // as Frames: gives it; the file may hold more or fewer
  std::uint64_t frame_time_fs = 0;    // the Frame Time as written, in femtoseconds
};

// The most bytes of a BVH file that are read (2 GiB): a file past it is refused at once, a
// device or a pipe that goes on when it reaches it.
constexpr std::uint64_t kMostBvhBytes = std::uint64_t{1} << 31U;

// The longest word (a name, a number, a keyword) that a BVH file may hold.
constexpr std::size_t kLongestBvhWord = 65536;

// Reads a BVH file: the skeleton first, then its frames one by one. Every refusal is an error
// that starts "line L, column C: ", where the file stops being BVH.
class BvhReader {
 public:
  BvhReader();
  ~BvhReader();
  BvhReader(const BvhReader&) = delete;
  BvhReader& operator=(const BvhReader&) = delete;

  // Opens the file at path and reads its HIERARCHY and the head of its MOTION into bvh; false,
  // with the error, if it cannot be read or is no BVH file.
  bool open(const char* path, Bvh& bvh, std::string& error);
  // Reads the next frame: true with its channel_count values in values(); false at the end,
  // with error empty, or where a line is no frame, with the error. A file without a frame is
  // refused at its end.
  bool next(std::string& error);

  [[nodiscard]] const double* values() const;
  // The frames read so far, and the line the last one stands on.
  [[nodiscard]] std::uint64_t frames() const;
  [[nodiscard]] std::size_t frame_line() const;

  // The reader's window on the file, its own.
  class Lexer;

 private:
  std::unique_ptr<Lexer> lexer_;
  const Bvh* bvh_ = nullptr;
  std::vector<double> values_;
  std::uint64_t frames_ = 0;
  std::size_t frame_line_ = 0;
};

}  // namespace convert

#endif
