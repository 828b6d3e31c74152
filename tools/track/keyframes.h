// The keyframes of a track request: the boxes given by --key and the entries of --keys-from,
// checked against the video.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "region/region.h"
#include "tools/tables/table.h"
#include "tools/track/request.h"
#include "tools/track/runs.h"

namespace tools::tracking {

// A keyframe as it is written: the user's box and settings, exactly.
struct Keyframe {
    int frame = 0;
    REGION entry{};
    std::string origin; // "--key" or the keys file's name, for messages
};

// The keyframes of a request on a video of `frames` frames of `picture` size, tracked over
// first..last: every --key, and every enabled entry of keys_table (when given) inside
// first..last (those outside are counted in left_out). Failure for a keyframe outside the
// video or outside first..last (--key), one given twice, a box of zero size or outside the
// picture.
std::vector<Keyframe> collect_keyframes(const TrackRequest& request, const Table* keys_table,
                                        cv::Size picture, int frames, int first, int last,
                                        int* left_out = nullptr);

// The keyframes as the engine's anchors: the user's boxes, each anchor's settings the index of
// its keyframe.
std::vector<Anchor> anchors_of(const std::vector<Keyframe>& keyframes);

} // namespace tools::tracking
