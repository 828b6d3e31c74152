// What vlptv track is asked to do, from its command line:
//
//   vlptv track INPUT OUTPUT.dat {--key [NAME:]N:X,Y,W,H ... | --keys-from KEYS.dat | --faces}
//               [--effects mosaic,blur,black,invert] [--cell C] [--blur-level B]
//               [--margin PERCENT] [--from N] [--to N] [--regions BASE.dat]
//               [--face-model MODEL.onnx]
//               [--numbering time|decoded] [--rate R] [--stream N]
//               [--review FILE.png|FILE.mp4] [--whole] [-y]
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "region/region.h"

namespace tools {

// A keyframe from --key N:X,Y,W,H, or --key NAME:N:X,Y,W,H for the object NAME.
struct TrackKey {
    int frame = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string name; // empty: the unnamed object, written to OUTPUT.dat itself
};

// The longest object name --key takes: the name becomes part of a file name.
constexpr size_t longest_object_name = 32;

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
    std::string face_model; // --face-model: the face detector's model; empty for the built-in path
    std::string review;     // .png contact sheet or .mp4 preview
    bool overwrite = false; // -y: replace an existing output and review
    // --whole: the boxes tracked wherever they are, with no flag about the plug-in's reach, and
    // a video of any length, its table continued in OUTPUT.10000.dat, ...
    // (tools/tables/stretches.h).
    bool whole = false;
};

// From the operands (INPUT OUTPUT) and track's options as the command line splits them: (name,
// value) pairs in the order given (value empty for --faces), each option at most once but
// --key, and one of --key, --keys-from and --faces among them. UsageError naming the option
// and the problem for a malformed value, an object name that is not a letter followed by up to
// 31 letters, digits, '_' or '-', an unknown effect, a frame given twice by --key for one object,
// --from after --to, or a review file that is neither .png nor .mp4. What needs the video
// (keyframes inside it, boxes inside the picture) is checked by track().
TrackRequest parse_track_request(const std::vector<std::string>& operands,
                                 const std::vector<std::pair<std::string, std::string>>& options);

} // namespace tools
