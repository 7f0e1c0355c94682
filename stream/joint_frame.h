// Reading a joint stream frame as a client sees it: 42 slots of 8 bytes, 14 joints with
// x, y, z each, every slot the "%.3f," text of a value cut to 7 characters and zero-filled.
#ifndef STREAM_JOINT_FRAME_H
#define STREAM_JOINT_FRAME_H

#include <cstddef>
#include <string>

#include "frame_layout.h"

namespace stream {

// Where a slot breaks the wire rules: the index of its first bad byte (-1 if none) and why.
struct SlotCheck {
  int bad_byte = -1;
  const char* reason = "";
};

// Checks 8 bytes against the rules: a text of at most 7 characters, then only zero bytes; the
// text an optional '-', digits with no leading zero, a point, three digits and a comma, or
// "inf,", "-inf,", "nan,", "-nan,"; or, at 7 characters, the start of such a text that is
// longer.
// The bytes before the first bad one are the start of some well-formed slot.
SlotCheck check_slot(const char* slot);

// The value's text in a slot: its bytes up to the first zero byte, without the comma.
std::string slot_text(const char* slot);

// Whether a well-formed slot holds a number cut before its point: 7 characters of a value of
// 1,000,000 or more, or of -100,000 or less, whose digits no longer say how large it is.
bool cut_before_point(const char* slot);

// The first slot of a frame that breaks the rules, or a frame that is too short.
struct FrameCheck {
  bool ok = true;
  int joint = 0;
  int axis = 0;
  std::size_t offset = 0;  // of the bad byte in the frame, or the size of a short frame
  std::string reason;
};

FrameCheck check_frame(const std::string& frame);

// A slot's text as a JSON value: the number it shows, or null where it shows none (infinity,
// NaN, a number cut before its point, a malformed text).
std::string json_value(const char* slot);

// The 8 bytes of a slot, escaped as cli::escaped shows bytes.
std::string escaped_slot(const char* slot);

}  // namespace stream

#endif
