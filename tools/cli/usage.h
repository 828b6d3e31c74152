// The usage texts, made from the commands' declarations.
#pragma once

#include <string>
#include <vector>

#include "tools/cli/arguments.h"

namespace tools::cli {

// "vlptv render --regions FILE [--lossless] [-y] ... INPUT OUTPUT", wrapped under the first
// option at 96 columns.
std::string synopsis(const Command& command);

// Every command's synopsis, one after another: the README's synopsis block.
std::string synopsis(const std::vector<const Command*>& commands);

// vlptv COMMAND --help: the synopsis, what the command does, and each option.
std::string command_help(const Command& command);

// vlptv --help: each command's synopsis and what it does.
std::string general_help(const std::vector<const Command*>& commands);

// After a wrong usage: the command's synopsis, and where its options are explained.
std::string usage_reminder(const Command& command);
// After a wrong or missing command: every command's synopsis, and where they are explained.
std::string usage_reminder(const std::vector<const Command*>& commands);

} // namespace tools::cli
