// The frames a joint source sends, by number: the fixed pose, or a built-in motion of the 14
// joints, each one entry of the motion table (motion_table.cpp): the joints' own places each
// on a circle, or a person (body_motion.h). Each is made of whole thousandths in integer
// arithmetic, so every system sends the same bytes and a client can predict every one of
// them. The programs, their help, the scripts (through joint_player --list-motions) and the
// tests all read the table, so a motion is added by its entry alone.
#ifndef STREAM_MOTION_H
#define STREAM_MOTION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_layout.h"

namespace stream {

struct BodyMotion;

// Every joint's x, y and z, in thousandths (of a metre, for a person: millimetres).
struct Pose {
  long thousandths[kJointCount][kAxisCount];
};

// One motion, all that the programs know of it.
struct Motion {
  const char* name;  // as --motion takes it
  int period;        // frames before it repeats: its frame n is its frame n mod period
  const char* help;  // what joint_player --help says of it, its lines ending in '\n'
  bool checked;      // whether joint_client --check --motion holds a stream to it
  // The joints of its frame n, n < period.
  Pose (*pose)(const Motion& motion, std::uint64_t n);
  const BodyMotion* body;  // a person's angles, for body_pose; nullptr for the joints' places
};

// The motions that --motion names, in the order of the help and of --list-motions.
const std::vector<Motion>& motions();

// What a source sends without --motion: every joint k at (k + 0.101, k + 0.202, k + 0.303).
const Motion& fixed_pose();

// The motion that name names, or nullptr if none does.
const Motion* motion_named(const std::string& name);

// The names that motion_named knows, ", " between them, for messages.
std::string motion_names();

// Whether motion is a person's, in metres, rather than the joints' own places.
bool is_person(const Motion& motion);

// How many frames motion takes before it repeats: its frame n is its frame n mod this.
std::uint64_t motion_period(const Motion& motion);

// Frame n of motion, n = 0 being the first frame of a connection, into kFrameSize
// bytes at frame.
void motion_frame(const Motion& motion, std::uint64_t n, char* frame);

// The first byte at which frame, kFrameSize bytes, differs from frame n of motion; -1
// if it is that frame.
int motion_difference(const Motion& motion, std::uint64_t n, const char* frame);

// The position of joint on axis in frame n, in thousandths: what its slot's text shows.
long motion_thousandths(const Motion& motion, std::uint64_t n, int joint, int axis);

// The joints' own places, for the table: still (joint k at k.101, k.202, k.303), or each
// on a circle of radius 0.1 around its place in x and y, a degree a frame, joint k
// 10 k degrees ahead of head.
Pose still_places(const Motion& motion, std::uint64_t n);
Pose circling_places(const Motion& motion, std::uint64_t n);

}  // namespace stream

#endif
