// The commands of vlptv, one file each.
#pragma once

#include <string>
#include <vector>

#include "tools/cli/arguments.h"

namespace tools::cli {

const Command& demo_command();
const Command& render_command();
const Command& track_command();
const Command& edit_command();
const Command& dump_command();
const Command& build_command();
const Command& merge_command();
const Command& describe_command();

// The help of --whole, one meaning for every command that takes it.
extern const char whole_help[];

// All of them, in the order the usage lists them.
const std::vector<const Command*>& commands();

// The command of that name; nullptr when there is none.
const Command* find_command(const std::string& name);

} // namespace tools::cli
