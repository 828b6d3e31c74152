// vlptv track on a video: its frames through a FrameSource, the keyframes, the engine, and the
// outputs written whole or not at all.
#include <cstdio>
#include <filesystem>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>

#include "tools/common/failure.h"
#include "tools/common/output_file.h"
#include "tools/common/progress.h"
#include "tools/common/files.h"
#include "tools/common/messages.h"
#include "tools/tables/load.h"
#include "tools/track/entries.h"
#include "tools/track/faces.h"
#include "tools/track/flags_file.h"
#include "tools/track/reading.h"
#include "tools/track/track_objects.h"
#include "tools/track/review.h"
#include "tools/track/summary.h"
#include "tools/track/track.h"

namespace tools {

namespace {

using namespace tracking;

// OpenCV's trackers allocate and free large buffers on every frame. glibc hands blocks that
// large back to the kernel each time (mapped, then unmapped, or trimmed off the heap) and the
// next frame faults them in again, page by page: a tenth of the tracking time on large boxes.
// Kept in the process instead; what is freed is used again at once.
void keep_freed_memory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

} // namespace

void track(const TrackRequest& request, FrameSource& source)
{
    keep_freed_memory();
    if (several_objects(request)) {
        track_objects(request, source);
        return;
    }
    const TrackInputs in = read_track_inputs(request, source);
    const Table& base = in.base;
    const std::optional<Table>& keys_table = in.keys_table;
    const SourceFacts& video = in.video;
    const TrackedFrames range = in.range;
    const int first = range.first, last = range.last;
    const cv::Size picture = video.picture;
    int left_out = 0;
    const std::vector<Keyframe> keyframes =
        collect_keyframes(request, keys_table ? &*keys_table : nullptr, picture, video.frames,
                          first, last, &left_out);
    if (keyframes.empty() && !request.faces) {
        throw Failure(
            "no keyframes in frames " + std::to_string(first) + "-" + std::to_string(last) +
            (request.keys_from.empty()
                 ? std::string()
                 : " (" + request.keys_from + " has no enabled entry with an effect there)"));
    }
    std::unique_ptr<FaceFinder> faces;
    if (request.faces) {
        faces = std::make_unique<FaceFinder>();
    }
    const Existing existing = request.overwrite ? Existing::replace : Existing::fail;
    OutputFile out(request.output, existing);
    std::optional<OutputFile> review;
    if (!request.review.empty()) {
        review.emplace(request.review, existing);
    }

    const cv::Size tracker = tracker_size_for(picture);
    FrameStore store(picture, tracker, first, last);
    StoreFeeder reader(source, store, request.input, video.frames);

    const std::vector<Anchor> anchors = anchors_of(keyframes);
    EngineOptions options;
    options.faces = faces.get();
    EngineResult result;
    Progress progress(last - first + 1);
    try {
        result = run_engine(store, anchors, options, [&](int done, int total) {
            progress.update(static_cast<int>(static_cast<long long>(done) * (last - first + 1) /
                                             std::max(1, total)));
        });
    } catch (...) {
        progress.finish();
        throw;
    }
    reader.join();
    progress.update(last - first + 1);
    progress.finish();
    if (request.faces && result.anchors.empty()) {
        throw Failure("no face found in frames " + std::to_string(first) + "-" +
                      std::to_string(last) + " of " + request.input + ": nothing written");
    }

    const REGION defaults{0,
                          0,
                          0,
                          0,
                          static_cast<int16_t>(request.cell),
                          static_cast<int16_t>(request.blur_level),
                          REGION_ENABLE | request.effects};
    const Table table =
        build_table(result, first, keyframes, defaults, request.margin, picture, base);
    flag_large_boxes(result, first, table, picture);
    flag_outgrown_boxes(result, first, table, picture);
    if (review) {
        write_review(review->temp().string(), request.review, store, result, table, video.rate,
                     [&](const std::string& path, const std::string& name, cv::Size size,
                         double rate) { return source.open_video(path, name, size, rate); });
    }
    write_file(out.temp(), encode_table(table), request.output);
    commit_all({&out, review ? &*review : nullptr});

    Summary s;
    s.input = request.input;
    s.output = request.output;
    s.review = request.review;
    s.picture = picture;
    s.tracker = tracker;
    s.first = first;
    s.last = last;
    s.keyframes = static_cast<int>(keyframes.size());
    s.left_out = left_out;
    s.base = request.base;
    s.faces = request.faces;
    for (const Anchor& a : result.anchors) {
        s.detections += a.user ? 0 : 1;
    }
    write_flags_file(s, runs_to_look_at(result, first, table, picture), request.overwrite);
    std::fputs(summary_text(s, result, table).c_str(), stdout);
}

} // namespace tools
