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
#include "tools/tables/stretches.h"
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
    // 32 << 20 is 32 MiB and 256 << 20 is 256 MiB. Blocks smaller than the first are taken from
    // the heap instead of being mapped, and free space at the top of the heap is handed back only
    // when it exceeds the second. Setting these explicitly also turns off glibc's dynamic
    // adjustment of the mmap threshold.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

// With --whole, the base table and, for each further stretch, the file beside it that
// continues it (zero entries where there is none).
Table continued_base(const TrackRequest& request, Table base, size_t stretches)
{
    // The base is cut or zero-padded to exactly one table. Stretch k is then appended at offset k
    // * REGION_TABLE_SIZE, so with 2 stretches the result holds 3 * REGION_TABLE_SIZE entries.
    base.resize(REGION_TABLE_SIZE, REGION{});
    for (size_t k = 1; k <= stretches; k++) {
        const std::string path =
            stretch_path(request.base, static_cast<int>(k) * REGION_TABLE_SIZE);
        // With no base given, or when a continuation file is absent, the stretch is all zero
        // entries.
        Table stretch = !request.base.empty() && std::filesystem::exists(path)
                            ? load_region_file(path)
                            : Table{};
        stretch.resize(REGION_TABLE_SIZE, REGION{});
        base.insert(base.end(), stretch.begin(), stretch.end());
    }
    return base;
}

} // namespace

void track(const TrackRequest& request, FrameSource& source)
{
    keep_freed_memory();
    // Names or --faces send the whole request to track_objects, which writes one table per object;
    // --whole is refused on that path.
    if (several_objects(request)) {
        if (request.whole) {
            throw UsageError("--whole tracks one object at a time: give --key N:X,Y,W,H or "
                             "--keys-from, without names or --faces");
        }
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
    // With --faces, an empty keyframe list is allowed, because the detected faces can start the
    // tracks.
    if (keyframes.empty() && !request.faces) {
        throw Failure(
            "no keyframes in frames " + std::to_string(first) + "-" + std::to_string(last) +
            (request.keys_from.empty()
                 ? std::string()
                 : " (" + request.keys_from + " has no enabled entry with an effect there)"));
    }
    std::unique_ptr<FaceFinder> faces;
    if (request.faces) {
        faces = std::make_unique<FaceFinder>(
            request.face_model.empty() ? std::string(default_face_model) : request.face_model);
    }
    // Every output is opened before the long tracking begins, so whatever OutputFile checks on
    // opening is checked before any work is done.
    const Existing existing = request.overwrite ? Existing::replace : Existing::fail;
    OutputFile out(request.output, existing);
    // With --whole, the files that continue the table past frame 9,999.
    std::vector<std::unique_ptr<OutputFile>> continued;
    // k starts at 1, so there is one continuing file for each stretch after the first; without
    // --whole the list stays empty.
    for (int k = 1; request.whole && k < stretch_count(video.frames); k++) {
        continued.push_back(std::make_unique<OutputFile>(
            stretch_path(request.output, k * REGION_TABLE_SIZE), existing));
    }
    std::optional<OutputFile> review;
    if (!request.review.empty()) {
        review.emplace(request.review, existing);
    }

    const cv::Size tracker = tracker_size_for(picture);
    // The store holds frames first-last at picture and tracker sizes. The feeder fills it from the
    // source while the engine runs, and join below waits for the feeder.
    FrameStore store(picture, tracker, first, last);
    StoreFeeder reader(source, store, request.input, video.frames);

    const std::vector<Anchor> anchors = anchors_of(keyframes);
    EngineOptions options;
    options.faces = faces.get();
    EngineResult result;
    Progress progress(last - first + 1);
    try {
        // The engine's own done/total is mapped onto the frame count: done 50 of total 200 over
        // 1000 frames shows 250. max(1, total) avoids division by zero, and the long long keeps
        // done times the frame count from overflowing int.
        result = run_engine(store, anchors, options, [&](int done, int total) {
            progress.update(static_cast<int>(static_cast<long long>(done) * (last - first + 1) /
                                             std::max(1, total)));
        });
    } catch (...) {
        // The progress line is finished before the failure propagates, so the next message starts
        // on a line of its own.
        progress.finish();
        throw;
    }
    reader.join();
    progress.update(last - first + 1);
    progress.finish();
    // This check comes before anything is committed, so a --faces run with no anchors at all
    // leaves no file behind.
    if (request.faces && result.anchors.empty()) {
        throw Failure("no face found in frames " + std::to_string(first) + "-" +
                      std::to_string(last) + " of " + request.input + ": nothing written");
    }

    // Each written entry starts from these values: an empty box, cell and blur level taken from
    // the request, and REGION_ENABLE together with the requested effects.
    const REGION defaults{0,
                          0,
                          0,
                          0,
                          static_cast<int16_t>(request.cell),
                          static_cast<int16_t>(request.blur_level),
                          REGION_ENABLE | request.effects};
    // The table spans the main file plus each continuing file, one REGION_TABLE_SIZE slice per
    // file.
    const size_t length = static_cast<size_t>(1 + continued.size()) * REGION_TABLE_SIZE;
    // The base is extended to the same length, so every slice has entries to keep where tracking
    // wrote none.
    const Table table = build_table(result, first, keyframes, defaults, request.margin, picture,
                                    continued_base(request, base, continued.size()), length);
    // These flags are added after the table is built because they judge the written boxes; the
    // review and the flags file must come later so that they see the flags.
    flag_large_boxes(result, first, table, picture);
    flag_outgrown_boxes(result, first, table, picture);
    if (review) {
        write_review(review->temp().string(), request.review, store, result, table, video.rate,
                     [&](const std::string& path, const std::string& name, cv::Size size,
                         double rate) { return source.open_video(path, name, size, rate); });
    }
    // The list holds out once, then a null in place of slice 0 (which is out again), then each
    // continuing file, and finally the review or a null.
    std::vector<OutputFile*> outputs{&out};
    for (size_t k = 0; k <= continued.size(); k++) {
        OutputFile& file = k == 0 ? out : *continued[k - 1];
        // Slice k covers entries k * REGION_TABLE_SIZE up to the next multiple, and it is encoded
        // as a table of its own.
        const auto from = table.begin() + static_cast<ptrdiff_t>(k * REGION_TABLE_SIZE);
        write_file(file.temp(), encode_table(Table(from, from + REGION_TABLE_SIZE)),
                   file.path().string());
        outputs.push_back(k == 0 ? nullptr : &file);
    }
    outputs.push_back(review ? &*review : nullptr);
    commit_all(outputs);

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
    s.whole = request.whole;
    // Lines about what each file holds are produced only when there are continuing files, and then
    // there is one line per file, including the first.
    for (size_t k = 0; !continued.empty() && k <= continued.size(); k++) {
        s.stretches.push_back(
            stretch_holds(request.output, static_cast<int>(k) * REGION_TABLE_SIZE, video.frames));
    }
    for (const Anchor& a : result.anchors) {
        // Anchors that did not come from the user are the ones started from faces.
        s.detections += a.user ? 0 : 1;
    }
    // The flags file is written after the commit, from the same runs the summary ranks.
    write_flags_file(s, runs_to_look_at(result, first, table, picture, request.whole),
                     request.overwrite);
    std::fputs(summary_text(s, result, table).c_str(), stdout);
}

} // namespace tools
