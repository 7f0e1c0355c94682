// The frame the C references send: joint k at k.101, k.202, k.303, the texts joint_server
// sends, written without printf. One home for both references, each a program of one file.
#ifndef BENCH_REFERENCE_FRAME_H
#define BENCH_REFERENCE_FRAME_H

#include <string.h>

enum { kSlot = 8, kFrame = 42 * kSlot };

// Writes the frame's kFrame bytes at frame.
static void make_frame(char* frame) {
  memset(frame, 0, kFrame);
  for (int k = 0; k < 14; ++k) {
    for (int c = 1; c <= 3; ++c) {
      char* text = frame + (3 * k + c - 1) * kSlot;
      if (k >= 10) *text++ = '1';
      const char digit = (char)('0' + c);
      const char text_end[] = {(char)('0' + k % 10), '.', digit, '0', digit, ','};
      memcpy(text, text_end, sizeof text_end);
    }
  }
}

#endif
