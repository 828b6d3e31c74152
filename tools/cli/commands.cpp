#include "tools/cli/commands.h"

namespace tools::cli {

const std::vector<const Command*>& commands()
{
    static const std::vector<const Command*> all = {
        &demo_command(), &render_command(), &track_command(), &edit_command(),
        &dump_command(), &build_command(),  &merge_command(), &describe_command()};
    return all;
}

const Command* find_command(const std::string& name)
{
    for (const Command* c : commands()) {
        if (c->name == name) {
            return c;
        }
    }
    return nullptr;
}

} // namespace tools::cli
