#include "tools/cli/tracking_work.h"

#include "tools/cli/reading_arguments.h"
#include "tools/cli/track.h"
#include "tools/cli/tracking_objects.h"
#include "tools/cli/video_frames.h"
#include "tools/common/failure.h"
#include "tools/common/output_check.h"
#include "tools/common/table_lock.h"
#include "tools/common/text.h"
#include "tools/edit/server.h"
#include "tools/track/track.h"
#include "tools/track/track_objects.h"

namespace tools::cli {
namespace {

// vlptv track: the video's frames followed from the keyframes into the table.
void track_work(const Arguments& args)
{
    const TrackRequest request = track_request(args);
    if (several_objects(request)) {
        check_object_outputs(request);
        const auto locks = lock_object_tables(request);
        VideoFrames video(request.input, reading_arguments(args));
        track(request, video);
        return;
    }
    for (const std::string& output : {request.output, request.review}) {
        if (!output.empty()) {
            check_output_name(output, request.overwrite,
                              {{request.input, "input video"},
                               {request.keys_from, "keyframe file"},
                               {request.base, "region file"}});
        }
    }
    // Not while vlptv edit has the table open: its next save would undo this one.
    const TableLock lock(request.output, "vlptv track");
    VideoFrames video(request.input, reading_arguments(args));
    track(request, video);
}

// --port N: a usage error unless N is a port number.
int port_number(const std::string& text)
{
    const std::optional<long long> port = whole_number(text);
    if (!port || *port < 1 || *port > 65535) {
        throw UsageError("--port \"" + text + "\": not a port number (1 to 65535)");
    }
    return static_cast<int>(*port);
}

// vlptv edit: the page's server on the video and the table.
void edit_work(const Arguments& args)
{
    edit::EditOptions options;
    options.input = args.operands()[0];
    options.tables.assign(args.operands().begin() + 1, args.operands().end());
    options.read = reading_arguments(args);
    if (const auto port = args.value("--port")) {
        options.port = port_number(*port);
    }
    options.open_browser = !args.has("--no-open");
    options.whole = args.has("--whole");
    edit::run_edit(options);
}

} // namespace

TrackingWork tracking_work() { return {.track = track_work, .edit = edit_work}; }

} // namespace tools::cli
