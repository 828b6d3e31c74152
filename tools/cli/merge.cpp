// vlptv merge
#include <cstdio>

#include "tools/cli/commands.h"
#include "tools/common/failure.h"
#include "tools/common/files.h"
#include "tools/common/messages.h"
#include "tools/common/output_check.h"
#include "tools/common/output_file.h"
#include "tools/common/text.h"
#include "tools/tables/load.h"
#include "tools/tables/merged_table.h"

namespace tools::cli {
namespace {

// "1920x1080": the picture the tables are for. UsageError otherwise.
PictureSize picture_size(const std::string& text)
{
    // Splits on a lowercase 'x' and needs exactly two parts. "1920X1080" (one part) and "1x2x3"
    // (three parts) are both refused.
    const std::vector<std::string> parts = split(text, 'x');
    if (parts.size() == 2) {
        const std::optional<long long> w = whole_number(parts[0]);
        const std::optional<long long> h = whole_number(parts[1]);
        // Each side must be a whole number from 1 to 65535: "1920x1080" gives {1920, 1080}, while
        // "0x1080" throws.
        if (w && h && *w >= 1 && *h >= 1 && *w <= 65535 && *h <= 65535) {
            return {static_cast<int>(*w), static_cast<int>(*h)};
        }
    }
    throw UsageError("--size " + text + ": expected WxH, the picture's width and height in " +
                     "pixels (1 to 65535), as 1920x1080");
}

void run(const Arguments& args)
{
    // The operands are copied so the last one, OUTPUT, can be popped off, which leaves only the
    // TABLE paths.
    std::vector<std::string> paths = args.operands();
    const std::string output = paths.back();
    paths.pop_back();
    // --size is Need::required, so the parser has already made sure the optional holds a value
    // before it is dereferenced here.
    const PictureSize picture = picture_size(*args.value("--size"));
    // The size and any duplicate table are checked before any file is read.
    refuse_file_given_twice(paths, "", "each table is merged once");
    const bool overwrite = args.has("--overwrite");
    std::vector<ReadFile> reads;
    for (const std::string& path : paths) {
        reads.push_back({path, "region file"});
    }
    // The output name is checked against every table that will be read, before any table is
    // loaded.
    check_output_name(output, overwrite, reads);

    std::vector<Table> tables;
    for (const std::string& path : paths) {
        tables.push_back(load_region_file(path));
    }
    // paths goes in alongside tables, in the same order, and again to merge_report.
    const MergedTables merged = merge_tables(tables, paths, picture);
    const MergeReport report = merge_report(merged, paths);
    // Warnings are reported before the output is written, so they appear even if the write then
    // fails.
    for (const std::string& w : report.warnings) {
        warn(w);
    }
    OutputFile out(output, overwrite ? Existing::replace : Existing::fail);
    write_file(out.temp(), encode_table(merged.table), output);
    out.commit();
    // The summary is printed only after commit(), so it appears only once the output exists. %zu
    // prints the size_t count.
    std::printf("merged %zu tables for a %dx%d picture:\n", tables.size(), picture.width,
                picture.height);
    for (const std::string& line : report.lines) {
        std::printf("  %s\n", line.c_str());
    }
    std::printf("wrote %s\n", output.c_str());
}

} // namespace

const Command& merge_command()
{
    static const Command command{
        .name = "merge",
        .operands = {"TABLE", "TABLE", "OUTPUT"},
        .options = {{.name = "--size",
                     .value = "WxH",
                     .help = "the picture's size, as 1920x1080: the share of it the box around "
                             "the boxes masks beyond them is said per run of frames",
                     .need = Need::required},
                    {.name = "--overwrite", .help = "replace an existing OUTPUT", .alias = "-y"}},
        .repeated_operand = 1,
        .summary = "write the region file OUTPUT for objects that must share one copy of the "
                   "filter: on each frame, the box around the boxes of the TABLEs that mask on "
                   "it, with every effect any of them has (docs/objects.md). Says per run of "
                   "frames how much of the picture the box around masks beyond the boxes, and "
                   "where the tables' effects differ.",
        .run = run,
    };
    return command;
}

} // namespace tools::cli
