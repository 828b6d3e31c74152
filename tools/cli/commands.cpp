/*
 * Holds the --whole help text shared by every command that takes it, and the list of all commands,
 * which find_command scans by name. A command left out of the list cannot be found, run or shown
 * in the usage.
 */
#include "tools/cli/commands.h"

namespace tools::cli {

const char whole_help[] =
    "lift the filter's limits: mask the boxes wherever they lie in the picture (the filter masks "
    "only within columns 0-863 and rows 0-575, its mosaic within 639x479) and videos of any "
    "length, the table continued every 10,000 frames in OUT.10000.dat, OUT.20000.dat, ... "
    "beside the region file; the saved video then differs from what AviUtl saves";

const std::vector<const Command*>& commands()
{
    // Built once, on the first call; its order is the order the usage lists the commands in.
    static const std::vector<const Command*> all = {
        &demo_command(), &render_command(), &track_command(), &edit_command(),
        &dump_command(), &build_command(),  &merge_command(), &describe_command()};
    return all;
}

const Command* find_command(const std::string& name)
{
    // Linear search by exact name; the first match wins, and nullptr means none matched.
    for (const Command* c : commands()) {
        if (c->name == name) {
            return c;
        }
    }
    return nullptr;
}

} // namespace tools::cli
