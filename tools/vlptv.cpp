// vlptv: the plug-in on the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/descriptor.h"
#include "sim/cp932.h"

namespace {

using sim::from_cp932;

// What the host shows of the filter: its name, information and settings window.
int describe()
{
    // The descriptor the host would read; its strings are CP932 and are converted before printing.
    const FILTER_DLL* d = GetFilterTable();
    std::printf("filter:      %s\n", from_cp932(d->name).c_str());
    std::printf("information: %s\n", from_cp932(d->information).c_str());
    std::printf("window:      %d x %d, import and export commands\n\n", d->x, d->y);
    std::printf("track bars (default, range):\n");
    // One row per track bar: its name, default and range, for example "0   -100..100".
    for (int i = 0; i < d->track_n; i++) {
        std::printf("  %-10s %4d   %d..%d\n", from_cp932(d->track_name[i]).c_str(),
                    d->track_default[i], d->track_s[i], d->track_e[i]);
    }
    std::printf("\ncheck boxes (default):\n");
    // A default that is not zero is shown as [x].
    for (int i = 0; i < d->check_n; i++) {
        std::printf("  [%c] %s\n", d->check_default[i] ? 'x' : ' ',
                    from_cp932(d->check_name[i]).c_str());
    }
    return 0;
}

void usage(FILE* out)
{
    std::fprintf(out, "usage: vlptv describe    show the filter as the host lists it\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument is recognised: describe, --help or -h. Anything else prints the usage
    // to stderr and exits with 2.
    if (argc == 2 && std::strcmp(argv[1], "describe") == 0) {
        return describe();
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    usage(stderr);
    return 2;
}
