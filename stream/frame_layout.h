// The layout of a frame, the one place that says it: 14 joints in a fixed order, x, y and z
// each, every value in a slot of 8 bytes, 336 bytes a frame. Whatever sends, reads, records
// or converts frames takes its sizes and names from here.
#ifndef STREAM_FRAME_LAYOUT_H
#define STREAM_FRAME_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace stream {

constexpr std::size_t kSlotSize = 8;
constexpr int kJointCount = 14;
constexpr int kAxisCount = 3;
constexpr std::size_t kSlotCount = static_cast<std::size_t>(kJointCount) * kAxisCount;
constexpr std::size_t kFrameSize = kSlotCount * kSlotSize;

// The joints in frame order: joint k's slots follow joint k - 1's.
inline constexpr const char* kJointNames[kJointCount] = {
    "head",        "torso",      "left_shoulder", "right_shoulder", "left_elbow",
    "right_elbow", "left_hand",  "right_hand",    "left_hip",       "right_hip",
    "left_knee",   "right_knee", "left_foot",     "right_foot"};
inline constexpr char kAxisNames[kAxisCount] = {'x', 'y', 'z'};

// Where the slot of joint's coordinate on axis (0 x, 1 y, 2 z) starts in a frame.
constexpr std::size_t slot_offset(int joint, int axis) {
  return static_cast<std::size_t>(joint * kAxisCount + axis) * kSlotSize;
}

// A stream is whole frames, one after another: where its frame k (from 0) begins in its
// bytes, how many whole frames a count of its bytes holds, and how far into its frame a byte
// lies. Whatever counts a stream's frames and bytes goes from one to the other through these.
constexpr std::uint64_t frame_start(std::uint64_t k) { return k * kFrameSize; }
constexpr std::uint64_t whole_frames(std::uint64_t bytes) { return bytes / kFrameSize; }
constexpr std::uint64_t into_frame(std::uint64_t bytes) { return bytes % kFrameSize; }

static_assert(kFrameSize == 336, "a frame is 336 bytes on the wire");
static_assert(slot_offset(13, 2) == kFrameSize - kSlotSize, "right_foot's z ends the frame");

}  // namespace stream

#endif
