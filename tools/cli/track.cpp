// vlptv track
#include <sstream>

#include "tools/cli/track.h"

#include "tools/cli/commands.h"
#include "tools/cli/reading_arguments.h"
#include "tools/cli/tracking.h"
#include "tools/track/request.h"

namespace tools::cli {

// Passes to parse_track_request every given option except the reading options and --overwrite, as
// name-value pairs in the order given. The reading options are left for reading_arguments, and
// --overwrite is set on the request directly. Because an alias arrives under its declared name,
// "-y" is filtered out as --overwrite. For example, "--key 0:1,2,3,4 --rate 30 -y --key 9:5,6,7,8"
// passes only the two --key pairs.
TrackRequest track_request(const Arguments& args)
{
    std::vector<std::pair<std::string, std::string>> options;
    for (const Given& g : args.given()) {
        if (!is_reading_argument(g.name) && g.name != "--overwrite") {
            options.emplace_back(g.name, g.value);
        }
    }
    // parse_track_request throws UsageError for operands or options it cannot accept.
    TrackRequest request = parse_track_request(args.operands(), options);
    request.overwrite = args.has("--overwrite");
    return request;
}

namespace {

// Uses the stream's default formatting, up to six significant digits, so 0.25 is shown as "0.25"
// rather than std::to_string's "0.250000".
std::string shown(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::vector<Option> options()
{
    // The defaults stated in the help come from a default-constructed TrackRequest, so they always
    // match the request's own.
    const TrackRequest defaults;
    std::vector<Option> options{
        {.name = "--key",
         .value = "[NAME:]N:X,Y,W,H",
         .help = "a keyframe: the box on frame N as the filter gives it (x, y, width, height); "
                 "written as given. With NAME (a letter, then letters, digits, _ or -), a "
                 "keyframe of the object NAME, written to OUTPUT-NAME.dat",
         .need = Need::one_of,
         .repeatable = true},
        {.name = "--keys-from",
         .value = "KEYS.dat",
         .help = "keyframes from a region file: its enabled entries with an effect, each with "
                 "its own settings",
         .need = Need::one_of},
        {.name = "--faces",
         .help = "every person's head from the faces found, one table each: OUTPUT-1.dat, "
                 "OUTPUT-2.dat, ... (a person keyed by --key NAME:... in OUTPUT-NAME.dat)",
         .need = Need::one_of},
        {.name = "--effects",
         .value = "mosaic,blur,black,invert",
         .help = "the effects of the frames tracked from --key or faces (default mosaic)"},
        {.name = "--cell",
         .value = "C",
         .help = "their mosaic cell (default " + std::to_string(defaults.cell) + ")"},
        {.name = "--blur-level",
         .value = "B",
         .help = "their blur passes (default " + std::to_string(defaults.blur_level) + ")"},
        {.name = "--margin",
         .value = "PERCENT",
         .help = "each tracked box grown by this share of its size on each side where it may "
                 "have drifted most (tracked one way, or 60 frames from its keyframes); a "
                 "quarter of it next to a keyframe, up to twice it where unsure (default " +
                 shown(defaults.margin) + ")"},
        {.name = "--from", .value = "N", .help = "the first frame to track (default 0)"},
        {.name = "--to", .value = "N", .help = "the last frame to track (default the last)"},
        {.name = "--regions",
         .value = "BASE.dat",
         .help = "the entries of frames not tracked come from this region file (default zero "
                 "entries); with --whole, and from BASE.10000.dat, ... beside it"},
        {.name = "--face-model",
         .value = "MODEL.onnx",
         .help = "the face detector of --faces: BlazeFace's ONNX file (default the one bash "
                 ".ci/setup fetched when the tool was built)"},
    };
    // The reading options go in after track's own, then --review, --whole and --overwrite are
    // appended, which puts those three after them in the synopsis.
    const std::vector<Option> reads = reading_argument_declarations();
    options.insert(options.end(), reads.begin(), reads.end());
    options.push_back({.name = "--review",
                       .value = "FILE.png|FILE.mp4",
                       .help = "draw the frames to look at again on a contact sheet (.png), or "
                               "every frame with its box (.mp4)"});
    options.push_back({.name = "--whole", .help = whole_help});
    // The help names FILE too, because --overwrite also covers the --review output.
    options.push_back(
        {.name = "--overwrite", .help = "replace an existing OUTPUT.dat and FILE", .alias = "-y"});
    return options;
}

} // namespace

const Command& track_command()
{
    // Static, so options() and its defaults are built once. operands_first puts INPUT and
    // OUTPUT.dat before the options in the synopsis.
    static const Command command{
        .name = "track",
        .operands = {"INPUT", "OUTPUT.dat"},
        .options = options(),
        .operands_first = true,
        .summary = "fill a region file by following the object from the keyframes given (the box "
                   "the filter would show on frame N, or every enabled entry of KEYS.dat with an "
                   "effect) or from the faces found; frames are numbered as render numbers them. "
                   "Prints the frames to look at again; --review draws them.",
        .run = run_track,
    };
    return command;
}

} // namespace tools::cli
