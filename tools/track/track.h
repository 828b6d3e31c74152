// vlptv track: fills the region table by following an object from a few keyframes (and, with
// --faces, from confirmed faces found in the frames), forward and backward with two trackers of
// different kinds, every box checked against the keyframes' looks; the frames it is unsure of
// are named with the reason. The video's frames come through a FrameSource (source.h): this
// room knows nothing of how they are decoded.
#pragma once

#include "tools/track/keyframes.h"
#include "tools/track/request.h"
#include "tools/track/source.h"

namespace tools {

// Runs the request on the frames of video (request.input, named in messages): tracks, and
// writes the region file (and the review file) whole or not at all; prints the summary on
// standard output and a progress line on a terminal. Failure for bad input, with nothing
// written.
void track(const TrackRequest& request, tracking::FrameSource& video);

} // namespace tools
