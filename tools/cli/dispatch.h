// vlptv's command line: help, version, and each command run with its arguments; the exit
// status 0 when it did its work, 1 when it failed, 2 for a usage error.
#pragma once

namespace tools::cli {

int run_vlptv(int argc, char** argv);

} // namespace tools::cli
