// vlptv: the plug-in on the command line, run through the headless host. track and edit run
// in vlptv-track, beside it (tools/cli/tracking.h).
#include "tools/cli/dispatch.h"

int main(int argc, char** argv) { return tools::cli::run_vlptv(argc, argv); }
