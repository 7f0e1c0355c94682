// joint_player: a joint stream source for client developers. It serves many clients at once
// on any port, with the fixed pose, a built-in motion, a recording or frames from text, asked
// for or pushed.
#include <string>

#include "frame_source.h"
#include "frame_text.h"
#include "options.h"
#include "player.h"
#include "recording.h"

int main(int argc, char** argv) {
  using player::fail;
  using player::kExitBadArgument;
  const player::PlayerOptions options = player::parse_options(argc, argv);
  stream::Recording recording;
  if (!options.replay.empty()) {
    std::string error;
    // Read whole before anything is served: a damaged recording is refused at once.
    if (!stream::load_recording(options.replay.c_str(), recording, error)) {
      fail(kExitBadArgument, "--replay " + options.replay + ": " + error);
    }
  }
  if (!options.frames.empty()) {
    std::string error;
    stream::TextFrames text;
    if (!stream::load_frames_text(options.frames.c_str(), stream::PlainField::kThroughSlotCode,
                                  text, error)) {
      fail(kExitBadArgument, "--frames " + options.frames + ": " + error);
    }
    // Played as a recording whose frames all came at its start.
    recording.microseconds.assign(text.count(), 0);
    recording.frames = std::move(text.frames);
  }
  const player::FrameSource source(options, std::move(recording));
  player::Player player(options, source);
  return player.run();
}
