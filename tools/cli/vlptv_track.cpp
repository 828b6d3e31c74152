// vlptv-track: vlptv with the tracking room linked in, to which vlptv hands track and edit.
#include "tools/cli/dispatch.h"
#include "tools/cli/tracking.h"
#include "tools/cli/tracking_work.h"

int main(int argc, char** argv)
{
    tools::cli::provide_tracking(tools::cli::tracking_work());
    return tools::cli::run_vlptv(argc, argv);
}
