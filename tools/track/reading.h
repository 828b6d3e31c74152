// What every kind of track run does first: the frames to track checked against the video, and
// the video's frames read into the frame store on a thread of their own while the tracking
// runs.
#pragma once

#include <optional>
#include <string>
#include <thread>

#include "tools/tables/table.h"

#include "tools/track/frame_store.h"
#include "tools/track/request.h"
#include "tools/track/source.h"

namespace tools::tracking {

struct TrackedFrames {
    int first = 0, last = 0;
};
// --from and --to on the video (the last frame by default). Failure for a video without frames,
// a range outside it, or past what the region table holds.
TrackedFrames tracked_frames(const TrackRequest& request, const SourceFacts& video);

// What a run starts from: the base table (--regions, zero entries without it), the keyframe
// file's table (--keys-from), the video's facts (its notes said) and the frames to track.
struct TrackInputs {
    Table base;
    std::optional<Table> keys_table;
    SourceFacts video;
    TrackedFrames range;
};
TrackInputs read_track_inputs(const TrackRequest& request, FrameSource& source);

// Reads frames first..last of source into store on its own thread from construction on; a
// read that fails or ends early fails the store (those waiting for frames get the error).
// Destroyed before the reading ended (the tracking failed), it cancels the store and waits.
class StoreFeeder {
  public:
    StoreFeeder(FrameSource& source, FrameStore& store, const std::string& input, int frames);
    ~StoreFeeder();
    StoreFeeder(const StoreFeeder&) = delete;
    StoreFeeder& operator=(const StoreFeeder&) = delete;
    // Waits for the reading to end.
    void join();

  private:
    FrameStore& store_;
    std::thread reader_;
};

} // namespace tools::tracking
