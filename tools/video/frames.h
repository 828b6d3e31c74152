// A video's frames as the editor numbers them, for the commands that read pictures (render,
// track). One reader for all of them, so that frame n means the same frame everywhere.
#pragma once

#include <functional>
#include <string>

#include "tools/video/av.h"
#include "tools/video/format.h"
#include "tools/video/read_options.h"

namespace tools {

// Opens path, picks its video stream and counts its frames in the chosen numbering. Failure
// for a file that cannot be read or has no video.
VideoFormat summarize_video(const std::string& path, const ReadOptions& options);

// Decodes path and calls each(n, bgr, stride) for every frame n = 0, 1, ... in the chosen
// numbering, in order, with the picture scaled to width x height as 8-bit B, G, R bytes (stride
// bytes a row). Frames that the numbering repeats are handed over again under their own
// numbers. Failure for a file that cannot be read.
void read_bgr_frames(const std::string& path, const ReadOptions& options, int width, int height,
                     const std::function<void(int n, const unsigned char* bgr, int stride)>& each);

// One decoded picture as the tracker sees it: scaled to width x height as 8-bit B, G, R bytes
// (stride bytes a row, at bgr) by area averaging with swscale's default matrix. scaler is kept
// between calls. The one conversion for tracking: vlptv track and vlptv edit both use it.
// Failure when the picture cannot be converted.
void picture_to_tracking_bgr(const AVFrame* picture, SwsPtr& scaler, int width, int height,
                             unsigned char* bgr, int stride);

} // namespace tools
