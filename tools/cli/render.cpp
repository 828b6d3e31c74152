// vlptv render
#include "tools/rendering/render.h"
#include "tools/cli/commands.h"
#include "tools/cli/reading_arguments.h"
#include "tools/common/failure.h"
#include "tools/common/pending_outputs.h"

namespace tools::cli {
namespace {

void run(const Arguments& args)
{
    // Opening and counting a long video takes a while before the output exists: a Ctrl-C then
    // is told as one later is.
    watch_stop_signals();
    RenderRequest request;
    // Walks given() rather than using value(), which is for options given once. The first
    // --regions fills request.regions and each later one is appended in order, so "--regions a.dat
    // --regions b.dat --regions c.dat" gives regions a.dat and later_regions {b.dat, c.dat}.
    // Need::required ensures at least one is given.
    for (const Given& given : args.given()) {
        if (given.name != "--regions") {
            continue;
        }
        if (request.regions.empty()) {
            request.regions = given.value;
        } else {
            request.later_regions.push_back(given.value);
        }
    }
    request.input = args.operands()[0];
    request.output = args.operands()[1];
    request.lossless = args.has("--lossless");
    // Without --encoder, request.encoder.encoder keeps its default.
    if (const auto name = args.value("--encoder")) {
        request.encoder.encoder = *name;
    }
    // Both stay empty optionals when not given.
    request.encoder.crf = args.value("--crf");
    request.encoder.preset = args.value("--preset");
    // Uses has(), so any of the three given with --lossless is refused, whatever its value.
    if (request.lossless && (args.has("--encoder") || args.has("--crf") || args.has("--preset"))) {
        throw UsageError("--lossless writes FFV1 with its own settings: it takes no --encoder, "
                         "--crf or --preset");
    }
    request.overwrite = args.has("--overwrite");
    request.whole = args.has("--whole");
    // reading_arguments can throw UsageError, for example for a bad --stream, before render
    // starts.
    request.read = reading_arguments(args);
    render(request);
}

std::vector<Option> options()
{
    // The declaration order is the synopsis order, and the reading options come last, after
    // --whole.
    std::vector<Option> options{
        {.name = "--regions",
         .value = "FILE",
         .help = "the region file to import, as the filter exports it; given again, each "
                 "further table is applied after the ones before, as a further copy of the "
                 "filter would be (docs/objects.md)",
         .need = Need::required,
         .repeatable = true},
        {.name = "--lossless", .help = "keep every pixel: FFV1, in a .mkv, .avi or .nut OUTPUT"},
        {.name = "--encoder",
         .value = "NAME",
         .help = "the video encoder, as ffmpeg's -c:v (default: OUTPUT's usual one, libx264 for "
                 ".mp4 and .mkv)"},
        {.name = "--crf",
         .value = "N",
         .help = "the encoder's constant quality, as ffmpeg's -crf (default: the encoder's own)"},
        {.name = "--preset",
         .value = "NAME",
         .help = "the encoder's speed preset, as ffmpeg's -preset (default: the encoder's own)"},
        {.name = "--overwrite", .help = "replace an existing OUTPUT", .alias = "-y"},
        {.name = "--whole", .help = whole_help},
    };
    const std::vector<Option> reads = reading_argument_declarations();
    options.insert(options.end(), reads.begin(), reads.end());
    return options;
}

} // namespace

const Command& render_command()
{
    // Static, so options() runs once. operands_first is left false, so the synopsis gives the
    // options before INPUT and OUTPUT.
    static const Command command{
        .name = "render",
        .operands = {"INPUT", "OUTPUT"},
        .options = options(),
        .summary = "mask INPUT as the host saves it with the region file FILE imported (several "
                   "region files: each applied by its own copy of the filter, in the order "
                   "given), and write "
                   "OUTPUT in the format its name asks for; every other stream, the chapters and "
                   "the metadata are carried over. Frames are numbered by time (frame n is the "
                   "picture on screen at n / rate) or as decoded (frame n is the n-th picture).",
        .run = run,
    };
    return command;
}

} // namespace tools::cli
