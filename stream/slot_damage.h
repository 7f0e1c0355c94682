// The damage joint_player's --corrupt-every does to a stream, the one place that says it, so
// that the grader judges exactly the frames the player sends: in every Nth frame (the Nth, the
// 2Nth, ...) the first byte of one slot becomes 'x', which begins no value's text; the slot
// moves on by one each time, from head's x, so that a client's checks meet every offset.
#ifndef STREAM_SLOT_DAMAGE_H
#define STREAM_SLOT_DAMAGE_H

#include <cstdint>

#include "frame_layout.h"

namespace stream {

// The byte a damaged slot begins with.
constexpr char kDamage = 'x';

// Damages frame n (from 0) of a stream whose every everyth frame is damaged, its kFrameSize
// bytes at frame, when it is one of them; whether it was.
inline bool damage_every(std::uint64_t every, std::uint64_t n, char* frame) {
  if ((n + 1) % every != 0) return false;
  const std::uint64_t slot = ((n + 1) / every - 1) % kSlotCount;
  frame[slot * kSlotSize] = kDamage;
  return true;
}

}  // namespace stream

#endif
