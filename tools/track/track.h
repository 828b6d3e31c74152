// vlptv track: fills the region table by following an object from a few keyframes (and, with
// --faces, from faces found in the frames), forward and backward with OpenCV's CSRT tracker.
//
//   vlptv track INPUT OUTPUT.dat {--key N:X,Y,W,H ... | --keys-from KEYS.dat | --faces}
//               [--effects mosaic,blur,black,invert] [--cell C] [--blur-level B]
//               [--margin PERCENT] [--from N] [--to N] [--regions BASE.dat]
//               [--numbering time|decoded] [--rate R] [--stream N]
//               [--review FILE.png|FILE.mp4]
//
// The video's frames come through a FrameSource (source.h): this room knows nothing of how
// they are decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "region/region.h"
#include "tools/regions/table.h"
#include "tools/track/engine.h"
#include "tools/track/source.h"

namespace tools {

// A keyframe from --key N:X,Y,W,H.
struct TrackKey {
    int frame = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

struct TrackRequest {
    std::string input;
    std::string output;
    std::vector<TrackKey> keys; // in the order given
    std::string keys_from;      // a region file whose enabled entries with an effect are keyframes
    unsigned effects = REGION_MOSAIC;
    int cell = 8;
    int blur_level = 3;
    double margin = 20; // percent of the box's width and height, on each side
    std::optional<int> from, to;
    std::string base; // --regions: entries of frames the track does not write
    bool faces = false;
    std::string review; // .png contact sheet or .mp4 preview
};

// From the operands (INPUT OUTPUT) and track's options as the command line splits them: (name,
// value) pairs in the order given (value empty for --faces), each option at most once but
// --key, and one of --key, --keys-from and --faces among them. UsageError naming the option
// and the problem for a malformed value, an unknown effect, a frame given twice by --key,
// --from after --to, or a review file that is neither .png nor .mp4. What needs the video
// (keyframes inside it, boxes inside the picture) is checked by track().
TrackRequest parse_track_request(const std::vector<std::string>& operands,
                                 const std::vector<std::pair<std::string, std::string>>& options);

// Runs the request on the frames of video (request.input, named in messages): tracks, and
// writes the region file (and the review file) whole or not at all; prints the summary on
// standard output and a progress line on a terminal. Failure for bad input, with nothing
// written.
void track(const TrackRequest& request, tracking::FrameSource& video);

namespace tracking {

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

// The entry's rectangle for a tracked box: grown by margin percent of its width and height on
// each side, to whole pixels outward, clipped to the picture.
cv::Rect grown_box(const Box& box, double margin, cv::Size picture);

// The table written: base, with every frame the engine reached (from `first`) replaced: user
// keyframes by their own entry, tracked frames by the grown box with the settings of the
// keyframe they were tracked from (keyframes[settings]) or `defaults` (detected faces).
Table build_table(const EngineResult& result, int first, const std::vector<Keyframe>& keyframes,
                  const REGION& defaults, double margin, cv::Size picture, Table base);

// Consecutive frames with the same description.
struct FrameRun {
    int first = 0, last = 0;
    std::string what;
};
// Runs of frames with flags, described by flag_names().
std::vector<FrameRun> flagged_runs(const EngineResult& result, int first);

// Runs of frames (among those the engine reached) whose entry, in a picture of that size,
// reaches past what the plug-in hides (see tools/regions/limits.h).
std::vector<FrameRun> limit_runs(const EngineResult& result, int first, const Table& table,
                                 cv::Size picture);

struct Summary {
    std::string input, output, review;
    cv::Size picture, tracker;
    int first = 0, last = 0;
    int keyframes = 0, detections = 0, left_out = 0;
    std::string base; // empty: zero entries
};
std::string summary_text(const Summary& s, const EngineResult& result, const Table& table);

} // namespace tracking
} // namespace tools
