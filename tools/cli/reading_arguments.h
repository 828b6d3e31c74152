// --numbering, --rate and --stream: how the frames of the input are numbered, declared once for
// every command that reads a video (render, track).
#pragma once

#include <string>
#include <vector>

#include "tools/cli/arguments.h"
#include "tools/video/numbering.h"

namespace tools::cli {

std::vector<Option> reading_argument_declarations();

bool is_reading_argument(const std::string& name);

// The options as given; UsageError naming the option for a malformed value.
ReadOptions reading_arguments(const Arguments& args);

} // namespace tools::cli
