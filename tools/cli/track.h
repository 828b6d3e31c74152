// vlptv track's request from its command line, before any file is opened.
#pragma once

#include "tools/cli/arguments.h"
#include "tools/cli/reading_arguments.h"
#include "tools/track/request.h"

namespace tools::cli {

// The request from track's arguments as split by its declaration (track_command()): its own
// options in the order given, the reading options left to reading_arguments(). UsageError as
// parse_track_request().
TrackRequest track_request(const Arguments& args);

} // namespace tools::cli
