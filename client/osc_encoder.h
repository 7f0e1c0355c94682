// The project's own OSC encoder, for the Windows build, which has no OSC library: a frame as
// one bundle, byte for byte what liblo makes of it (a test holds the two together).
#ifndef CLIENT_OSC_ENCODER_H
#define CLIENT_OSC_ENCODER_H

#include <string>

#include "osc_frame.h"

namespace osc {

// The bundle of frame, time tag "immediately": a message prefix + "/joint" for each joint
// that goes (s name, f x, f y, f z), then prefix + "/frame" (i number, i joints left out).
std::string bundle_bytes(const Frame& frame, const std::string& prefix);

}  // namespace osc

#endif
