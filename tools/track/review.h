// What vlptv track --review writes for the user to check the result at a glance: a contact
// sheet (.png) of the flagged runs' middle frames first and evenly spaced others, each tile the
// object close up with the whole frame small in its corner, or a preview video
// (.mp4) of every frame; the written box drawn, the frame number written, flagged frames in red.
// This room writes no video itself: the preview goes through a PictureSink (source.h).
#pragma once

#include <string>
#include <vector>

#include "tools/tables/table.h"
#include "tools/track/engine.h"
#include "tools/track/source.h"
#include "tools/track/summary.h"

namespace tools::tracking {

// The frames of a contact sheet, in order: each flagged run's middle frame (evenly chosen
// among them when there are more runs than tiles), then evenly spaced frames of first..last up
// to max_tiles.
std::vector<int> sheet_frames(const std::vector<FrameRun>& flagged, int first, int last,
                              int max_tiles = 24);

// The sheet's order: the frames of flagged frames first, each group in frame order.
std::vector<int> flagged_first(std::vector<int> frames, const EngineResult& result, int first);

// The part of a picture of `picture` size a tile of `tile` size shows around box: the box
// with as much again around it on each side (at least a quarter of the picture's width or
// height), in the tile's proportions, inside the picture as far as it fits.
cv::Rect tile_crop(const Box& box, cv::Size picture, cv::Size tile);

// One frame as the review shows it, at the store's (tracker's) size: the entry's box (green,
// yellow on keyframes, red on flagged frames), the frame number and flags on a dark band, and a
// red border around flagged frames when `border`.
cv::Mat review_picture(const FrameStore& store, const EngineResult& result, const Table& table,
                       int frame, bool border);

// Writes the review to path, a contact sheet or a preview video as format_name ends in .png
// or .mp4 (path itself may be a temporary name with the same extension): the sheet through
// OpenCV's image writer, the video through open_video at rate fps. Failure when it cannot be
// written.
void write_review(const std::string& path, const std::string& format_name, const FrameStore& store,
                  const EngineResult& result, const Table& table, double fps,
                  const VideoOpener& open_video);

} // namespace tools::tracking
