// vlptv build
#include <cstdio>

#include "tools/cli/commands.h"
#include "tools/common/files.h"
#include "tools/common/output_check.h"
#include "tools/common/output_file.h"
#include "tools/tables/text.h"

namespace tools::cli {
namespace {

// Reads the two operands the declaration requires, CSV then FILE, and builds the table fully
// before writing. The encoded table goes to the OutputFile's temporary path, and path is only
// reached through commit().
void run(const Arguments& args)
{
    const std::string& csv_path = args.operands()[0];
    const std::string& path = args.operands()[1];
    const bool overwrite = args.has("--overwrite");
    // Runs before the CSV is read or parsed, with the CSV named as a file being read, so a refused
    // output name stops the command before any work.
    check_output_name(path, overwrite, {{csv_path, "CSV file"}});
    const Table table = parse_csv(read_file(csv_path, "CSV file"), csv_path);
    // Without --overwrite (or -y) Existing::fail is passed; with it, Existing::replace.
    OutputFile out(path, overwrite ? Existing::replace : Existing::fail);
    write_file(out.temp(), encode_table(table), path);
    out.commit();
    std::printf("wrote %s\n", path.c_str());
}

} // namespace

const Command& build_command()
{
    static const Command command{
        .name = "build",
        .operands = {"CSV", "FILE"},
        .options = {{.name = "--overwrite", .help = "replace an existing FILE", .alias = "-y"}},
        .summary = "write the region file FILE from CSV in the form dump --csv prints.",
        .run = run,
    };
    return command;
}

} // namespace tools::cli
