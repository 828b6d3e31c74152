// vlptv describe
#include <cstdio>

#include "plugin/descriptor.h"
#include "sim/cp932.h"
#include "tools/cli/commands.h"

namespace tools::cli {
namespace {

// What the host shows of the filter: its name, information and settings window.
void run(const Arguments&)
{
    using sim::from_cp932;
    // The descriptor's strings are CP932, so each goes through from_cp932 before printing.
    const FILTER_DLL* d = GetFilterTable();
    std::printf("filter:      %s\n", from_cp932(d->name).c_str());
    std::printf("information: %s\n", from_cp932(d->information).c_str());
    std::printf("window:      %d x %d, import and export commands\n\n", d->x, d->y);
    std::printf("track bars (default, range):\n");
    // track_n entries in each of the parallel arrays track_name, track_default, track_s and
    // track_e; each line shows the default, then the range track_s..track_e.
    for (int i = 0; i < d->track_n; i++) {
        std::printf("  %-10s %4d   %d..%d\n", from_cp932(d->track_name[i]).c_str(),
                    d->track_default[i], d->track_s[i], d->track_e[i]);
    }
    std::printf("\ncheck boxes (default):\n");
    // A nonzero check_default is shown as [x], zero as [ ].
    for (int i = 0; i < d->check_n; i++) {
        std::printf("  [%c] %s\n", d->check_default[i] ? 'x' : ' ',
                    from_cp932(d->check_name[i]).c_str());
    }
}

} // namespace

const Command& describe_command()
{
    static const Command command{
        .name = "describe",
        .summary = "show the filter as the host lists it.",
        .run = run,
    };
    return command;
}

} // namespace tools::cli
