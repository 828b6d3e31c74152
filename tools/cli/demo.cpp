// vlptv demo
#include "tools/demo/demo.h"
#include "tools/cli/commands.h"

namespace tools::cli {
namespace {

// Used both as --out's default and inside its help text, so the two always agree.
constexpr char default_folder[] = "vlptv-demo";

// Without --out, value() gives nothing and the demo writes into default_folder.
void run(const Arguments& args) { demo(args.value("--out").value_or(default_folder)); }

} // namespace

const Command& demo_command()
{
    // Static, so the help string is concatenated once, on the first call.
    static const Command command{
        .name = "demo",
        .options = {{.name = "--out",
                     .value = "DIR",
                     .help =
                         std::string("the folder to write into (default ") + default_folder + ")"}},
        .summary = "play an editing session on a built-in clip and write DIR/VLPT-V.dat (the "
                   "region file), DIR/clip.mp4 (the clip as it was), DIR/masked.mp4 (the saved "
                   "video) and DIR/preview.png (original | editing view | saved, for four "
                   "frames).",
        .run = run,
    };
    return command;
}

} // namespace tools::cli
