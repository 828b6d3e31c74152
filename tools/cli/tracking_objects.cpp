/*
 * Prepares a track run that writes a table per object. It refuses outputs that may not be written,
 * then locks the tables the run may write. Both steps gather names from keyed_outputs and, with
 * --faces, from numbered_outputs of the main output, before any work starts.
 */
#include "tools/cli/tracking_objects.h"

#include "tools/common/failure.h"
#include "tools/common/output_check.h"
#include "tools/track/track_objects.h"

namespace tools::cli {

namespace {

// The run's inputs, passed to every output check so that an output cannot name a file this run
// reads.
std::vector<ReadFile> read_files(const TrackRequest& request)
{
    return {{request.input, "input video"},
            {request.keys_from, "keyframe file"},
            {request.base, "region file"}};
}

} // namespace

void check_object_outputs(const TrackRequest& request)
{
    const std::vector<ReadFile> reads = read_files(request);
    for (const std::string& output : keyed_outputs(request)) {
        check_output_name(output, request.overwrite, reads);
    }
    if (!request.faces) {
        return;
    }
    // Checked as outputs: refused without -y, and checked for being read or unwritable with it.
    for (const std::string& output : {request.output, request.review}) {
        if (output.empty()) {
            continue;
        }
        // Each numbered file already present is checked like a named output. A refusal is rethrown
        // with the OUT-1, OUT-2 pattern so the user learns why a file they never named matters.
        for (const std::string& numbered : numbered_outputs(output)) {
            try {
                check_output_name(numbered, request.overwrite, reads);
            } catch (const Failure& f) {
                throw Failure(std::string(f.what()) + " (--faces writes " +
                              object_output(output, "1") + ", " + object_output(output, "2") +
                              ", ... one a person: give -y to replace an earlier run's)");
            }
        }
        // The folder is checked through the first name the run will write.
        check_output_name(object_output(output, "1"), true, reads);
    }
}

std::vector<std::unique_ptr<TableLock>> lock_object_tables(const TrackRequest& request)
{
    std::vector<std::string> tables;
    for (const std::string& table : keyed_outputs(request, false)) {
        tables.push_back(table);
    }
    if (request.faces) {
        // Only numbered tables that exist now can be listed; tables the run creates later are not
        // locked here.
        for (const std::string& numbered : numbered_outputs(request.output)) {
            tables.push_back(numbered);
        }
    }
    std::vector<std::unique_ptr<TableLock>> locks;
    for (const std::string& table : tables) {
        // Each lock lasts as long as the returned vector, so the caller must keep it alive through
        // the work.
        locks.push_back(std::make_unique<TableLock>(table, "vlptv track"));
    }
    return locks;
}

} // namespace tools::cli
