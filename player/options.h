// What joint_player is asked to do: its command line, checked, read through the option table
// (option_table.h).
#ifndef PLAYER_OPTIONS_H
#define PLAYER_OPTIONS_H

#include <cstdint>
#include <string>

#include "fault_set.h"
#include "motion.h"
#include "source_window.h"

namespace player {

// When frames go out: one per request byte, at a fixed rate, or at a recording's own times.
enum class Pacing { kRequests, kRate, kRecorded };

struct PlayerOptions {
  int port = 1433;
  unsigned char bind[4] = {0, 0, 0, 0};  // every IPv4 interface
  int max_clients = 64;
  long clients = 0;  // end after this many have come and gone; 0 for never
  bool quiet = false;
  stream::Motion motion = stream::fixed_pose();
  std::string replay;  // a recording to play; empty for a motion
  std::string frames;  // a text file of frames to play; empty for none
  bool loop = false;
  Pacing pacing = Pacing::kRequests;
  double hz = 0;     // frames a second, with Pacing::kRate
  double speed = 1;  // how much faster than recorded, with Pacing::kRecorded
  FaultPlan faults;
  std::string scenario;  // a scenario file, whose phases are then the faults
  WindowPoint start;     // where every connection starts in the source
  WindowPoint duration;  // how much of it each connection is served
  bool report_lateness = false;
  long frame_times = -1;  // --frame-times: where each frame's send time goes; -1 for nowhere
};

// The exit statuses, as --help gives them.
constexpr int kExitDone = 0;
constexpr int kExitSocketFailure = 1;
constexpr int kExitBadArgument = 2;

// Reads argv. --help and --version print their text and end the run with status 0; an
// argument it cannot use ends it with one line naming the option and status 2.
PlayerOptions parse_options(int argc, char** argv);

// Ends the run with one line, "joint_player: " and message, and status.
[[noreturn]] void fail(int status, const std::string& message);

}  // namespace player

#endif
