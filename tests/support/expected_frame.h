// Every frame the server sends, written out slot by slot: joint k carries k.101, k.202, k.303,
// each text followed by zero bytes up to 8.
#ifndef TEST_SUPPORT_EXPECTED_FRAME_H
#define TEST_SUPPORT_EXPECTED_FRAME_H

#include <string>

constexpr char kFrameBytes[] =
    "0.101,\0\0"
    "0.202,\0\0"
    "0.303,\0\0"  // head
    "1.101,\0\0"
    "1.202,\0\0"
    "1.303,\0\0"  // torso
    "2.101,\0\0"
    "2.202,\0\0"
    "2.303,\0\0"  // left_shoulder
    "3.101,\0\0"
    "3.202,\0\0"
    "3.303,\0\0"  // right_shoulder
    "4.101,\0\0"
    "4.202,\0\0"
    "4.303,\0\0"  // left_elbow
    "5.101,\0\0"
    "5.202,\0\0"
    "5.303,\0\0"  // right_elbow
    "6.101,\0\0"
    "6.202,\0\0"
    "6.303,\0\0"  // left_hand
    "7.101,\0\0"
    "7.202,\0\0"
    "7.303,\0\0"  // right_hand
    "8.101,\0\0"
    "8.202,\0\0"
    "8.303,\0\0"  // left_hip
    "9.101,\0\0"
    "9.202,\0\0"
    "9.303,\0\0"  // right_hip
    "10.101,\0"
    "10.202,\0"
    "10.303,\0"  // left_knee
    "11.101,\0"
    "11.202,\0"
    "11.303,\0"  // right_knee
    "12.101,\0"
    "12.202,\0"
    "12.303,\0"  // left_foot
    "13.101,\0"
    "13.202,\0"
    "13.303,\0";  // right_foot
static_assert(sizeof kFrameBytes == 336 + 1, "a frame is 42 slots of 8 bytes");

inline const std::string kFrame(kFrameBytes, 336);

#endif
