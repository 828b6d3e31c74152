// vlptv edit on the command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/video/numbering.h"

namespace tools {

// The options edit takes besides --numbering, --rate and --stream (read into read): with a
// value, and without.
extern const std::vector<std::string> edit_value_options; // --port
extern const std::vector<std::string> edit_flag_options;  // --no-open

// vlptv edit INPUT TABLE.dat [--port N] [--no-open]: UsageError for a wrong operand count or
// port; then serves the editor until Ctrl-C.
void edit_command(const std::vector<std::string>& operands,
                  const std::vector<std::pair<std::string, std::string>>& options,
                  const ReadOptions& read);

} // namespace tools
