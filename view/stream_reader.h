// The client side of joint_view: reads the source as joint_client does, at --rate or pushed,
// hands every frame and every change of the stream's state to the pages, and with
// --reconnect tries again after each end, until a stop is requested.
#ifndef VIEW_STREAM_READER_H
#define VIEW_STREAM_READER_H

#include "frame_feed.h"
#include "options.h"

namespace view {

// Returns once a stop (SIGINT, SIGTERM) has been requested.
void read_stream(const Options& options, FrameFeed& feed);

}  // namespace view

#endif
