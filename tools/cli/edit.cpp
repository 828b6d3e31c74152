// vlptv edit
#include "tools/cli/commands.h"
#include "tools/cli/reading_arguments.h"
#include "tools/cli/tracking.h"

namespace tools::cli {
namespace {

// Edit's own three options come first, then the reading options appended after them. This puts
// them last in the synopsis, which follows the declaration's order.
std::vector<Option> options()
{
    std::vector<Option> options{
        {.name = "--port",
         .value = "N",
         .help = "serve on 127.0.0.1 port N, 1 to 65535 (default: a free port)"},
        {.name = "--no-open", .help = "print the page's address but do not open the browser"},
        {.name = "--whole",
         .help = "the keys move and resize a box from where it is, bounded by the picture, not "
                 "by the filter's sliders, and the page's render masks boxes anywhere; the saved "
                 "video then differs from what AviUtl saves"},
    };
    const std::vector<Option> reads = reading_argument_declarations();
    options.insert(options.end(), reads.begin(), reads.end());
    return options;
}

} // namespace

const Command& edit_command()
{
    // Static, so options() runs once. operands_first puts INPUT and the tables before the options
    // in the synopsis. repeated_operand 1 lets TABLE.dat repeat: "edit in.mp4 a.dat b.dat" gives
    // the operands in.mp4, a.dat and b.dat.
    static const Command command{
        .name = "edit",
        .operands = {"INPUT", "TABLE.dat"},
        .options = options(),
        .operands_first = true,
        .repeated_operand = 1,
        .summary = "check and fix the tables in the browser: every frame with its boxes, the "
                   "filter's keys and controls, tracking, the saved picture, saving and "
                   "rendering. Each TABLE.dat is one object (a person, a plate), drawn in its own "
                   "colour; Tab selects the next, and the page makes new ones beside the first. "
                   "Serves a page on 127.0.0.1 and opens it; a TABLE.dat may not exist yet. "
                   "Ctrl-C stops it; unsaved changes go to recovery files beside the tables.",
        .run = run_edit,
    };
    return command;
}

} // namespace tools::cli
