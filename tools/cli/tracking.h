// track and edit need the tracking room (OpenCV, and the browser page's server), which only the
// program vlptv-track links, so that every other command starts without mapping them. vlptv
// hands those two commands to vlptv-track, installed beside it; vlptv-track provides their
// work here at its start and otherwise runs like vlptv.
#pragma once

#include "tools/cli/arguments.h"

namespace tools::cli {

struct TrackingWork {
    void (*track)(const Arguments&) = nullptr;
    void (*edit)(const Arguments&) = nullptr;
};

// Called once by vlptv-track's main before it runs a command.
void provide_tracking(TrackingWork work);
bool tracking_provided();

// What the track and edit commands run: the work provided; std::logic_error when none was.
void run_track(const Arguments& args);
void run_edit(const Arguments& args);

// Whether the command needs the tracking room.
bool needs_tracking(const Command& command);

// Replaces this process with vlptv-track, the program beside this one's executable (found
// through /proc/self/exe), given argv as it is (no shell). Returns only when it could not: then
// after a message on stderr, with the exit status 1.
int hand_to_tracking_program(int argc, char** argv);

} // namespace tools::cli
