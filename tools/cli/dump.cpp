// vlptv dump
#include <cstdio>

#include "tools/cli/commands.h"
#include "tools/tables/load.h"
#include "tools/tables/text.h"

namespace tools::cli {
namespace {

void run(const Arguments& args)
{
    // operands()[0] is FILE, which the declaration requires.
    const Table table = load_region_file(args.operands()[0]);
    // --csv picks dump_csv, otherwise dump_text; fputs adds no newline of its own.
    std::fputs((args.has("--csv") ? dump_csv(table) : dump_text(table)).c_str(), stdout);
}

} // namespace

const Command& dump_command()
{
    static const Command command{
        .name = "dump",
        .operands = {"FILE"},
        .options = {{.name = "--csv",
                     .help = std::string("print CSV with the header ") + csv_header +
                             ", one row per run"}},
        .summary = "print a region file as runs of identical entries, or as CSV.",
        .run = run,
    };
    return command;
}

} // namespace tools::cli
