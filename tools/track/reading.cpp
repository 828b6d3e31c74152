/*
 * Checks the requested frame range against the video and loads the tables a run starts from.
 * StoreFeeder runs a background thread that reads the video's frames into the frame store in
 * order, and fails the store on any read error or early end. Its destructor cancels the store and
 * joins the thread unless join() was called first.
 */
#include "tools/track/reading.h"

#include "tools/common/failure.h"
#include "tools/common/messages.h"
#include "tools/tables/load.h"
#include "region/region.h"

namespace tools::tracking {

TrackInputs read_track_inputs(const TrackRequest& request, FrameSource& source)
{
    TrackInputs in;
    // Without --regions, the base is a full-size table of default entries.
    in.base =
        request.base.empty() ? Table(REGION_TABLE_SIZE, REGION{}) : load_region_file(request.base);
    if (!request.keys_from.empty()) {
        in.keys_table = load_region_file(request.keys_from, "keyframe file");
    }
    in.video = source.facts();
    // The source's notes are passed on before the range is checked, so they are shown even when
    // the range fails.
    for (const std::string& n : in.video.notes) {
        note(n);
    }
    in.range = tracked_frames(request, in.video);
    return in;
}

TrackedFrames tracked_frames(const TrackRequest& request, const SourceFacts& video)
{
    if (video.frames <= 0 || video.picture.width <= 0 || video.picture.height <= 0) {
        throw Failure(request.input + ": no frames to track");
    }
    // The range defaults to frame 0 through the video's last frame. For example, a 500-frame video
    // given --from 600 alone fails as being after the last frame, 499.
    const int first = request.from.value_or(0);
    const int last = request.to.value_or(video.frames - 1);
    if (first > last) {
        throw Failure("--from " + std::to_string(first) + " is after the last frame " +
                      std::to_string(last));
    }
    if (last >= video.frames) {
        throw Failure("--to " + std::to_string(last) + " is past the video's last frame " +
                      std::to_string(video.frames - 1));
    }
    // Without --whole, the last frame must have a slot in the region table.
    if (last >= REGION_TABLE_SIZE && !request.whole) {
        throw Failure(request.input + " has " + std::to_string(video.frames) +
                      " frames; the region table holds frames 0-" +
                      std::to_string(REGION_TABLE_SIZE - 1) + ": give --to " +
                      std::to_string(REGION_TABLE_SIZE - 1) +
                      " or less, or --whole, which continues the table every 10,000 frames in "
                      "files beside OUTPUT.dat (the saved video then differs from what AviUtl "
                      "saves)");
    }
    return {first, last};
}

StoreFeeder::StoreFeeder(FrameSource& source, FrameStore& store, const std::string& input,
                         int frames)
    : store_(store)
{
    // input and frames are copied into the thread, but source and store are referenced, so both
    // must outlive the feeder.
    reader_ = std::thread([&source, &store, input, frames] {
        const int first = store.first(), last = store.last();
        try {
            int next = first;
            // Returning true keeps reading. Frames before first are skipped, each later frame must
            // follow the previous one without a gap, and the callback returns false once last is
            // stored.
            source.read(store.tracker_size(), [&](int n, const cv::Mat& bgr) {
                if (n < first) {
                    return true;
                }
                if (n != next) {
                    throw Failure(input + ": frame " + std::to_string(n) + " came after frame " +
                                  std::to_string(next - 1));
                }
                store.add(bgr);
                next = n + 1;
                return n < last;
            });
            // next past last means every frame was stored; otherwise the video ended early, and
            // the store is failed with that message.
            if (next > last) {
                return;
            }
            store.fail(std::make_exception_ptr(
                Failure(input + ": the video ended before frame " + std::to_string(next) +
                        ", though it counted " + std::to_string(frames) + " frames")));
        } catch (const FrameStore::Cancelled&) {
        } catch (...) {
            // Any other error is handed to the store; a FrameStore::Cancelled is swallowed, ending
            // the thread without failing the store.
            store.fail(std::current_exception());
        }
    });
}

void StoreFeeder::join()
{
    if (reader_.joinable()) {
        reader_.join();
    }
}

StoreFeeder::~StoreFeeder()
{
    // Only a thread not yet joined is cancelled and joined; after join(), the destructor does
    // nothing.
    if (reader_.joinable()) {
        store_.cancel();
        reader_.join();
    }
}

} // namespace tools::tracking
