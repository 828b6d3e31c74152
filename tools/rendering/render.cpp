#include "tools/rendering/render.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tools/common/failure.h"
#include "tools/common/files.h"
#include "tools/common/messages.h"
#include "tools/common/output_check.h"
#include "tools/common/output_file.h"
#include "tools/tables/load.h"
#include "tools/tables/stretches.h"
#include "tools/rendering/coverage.h"
#include "tools/rendering/pipeline.h"
#include "tools/rendering/plugin_chain.h"
#include "tools/rendering/pixels.h"
#include "tools/rendering/reach_warning.h"
#include "tools/video/numbering_text.h"
#include "tools/video/reader.h"
#include "tools/video/writer.h"

namespace tools {
namespace {

// The output's format and encoder, and the refusals that need no input read: the output is
// (or, for a numbered set, holds) the input or the region file, exists without -y, or could not
// be replaced.
OutputChoice check_output(const RenderRequest& request)
{
    OutputChoice choice = choose_output(request.output, request.lossless);
    apply_encoder_settings(choice, request.output, request.encoder);
    std::vector<ReadFile> reads{{request.input, "input video"}, {request.regions, "region file"}};
    for (const std::string& path : request.later_regions) {
        reads.push_back({path, "region file"});
    }
    check_output_name(request.output, request.overwrite, reads);
    return choice;
}

// The region files in the order given. UsageError for more than render takes, or one file
// given twice (by name, a link or another hard link to it): the same object masked twice is
// never what is meant.
std::vector<std::string> region_paths(const RenderRequest& request)
{
    std::vector<std::string> paths{request.regions};
    paths.insert(paths.end(), request.later_regions.begin(), request.later_regions.end());
    if (paths.size() > most_tables) {
        throw UsageError("render applies at most " + std::to_string(most_tables) +
                         " region files at once; " + std::to_string(paths.size()) +
                         " were given (render the rest over a lossless output)");
    }
    refuse_file_given_twice(paths, "--regions ", "each table is applied once");
    return paths;
}

// What a table's warnings begin with: nothing for one table, its file for several.
std::string table_prefix(const std::vector<RegionFile>& tables, const RegionFile& table)
{
    return tables.size() == 1 ? "" : table.path + ": ";
}

// With --whole, what table covers of the video, stretch by stretch (tools/tables/stretches.h):
// each file beside it read once here, said which frames it holds (when the video takes more
// than one), fingerprinted for the work to read again, or warned about when it is missing.
Coverage stretches_coverage(RegionFile& table, const VideoFormat& video, const std::string& prefix)
{
    const int count = stretch_count(video.frames);
    Coverage c = coverage(table.table, video, true);
    table.fingerprints.assign(1, 0);
    for (int k = 1; k < count; k++) {
        const int first = k * REGION_TABLE_SIZE;
        const std::string path = stretch_path(table.path, first);
        const std::string holds = stretch_holds(table.path, first, video.frames);
        if (!std::filesystem::exists(path)) {
            warn(prefix + "no " + path + " beside " + table.path + ": frames " +
                 std::to_string(first) + "-" +
                 std::to_string(std::min(first + REGION_TABLE_SIZE, video.frames) - 1) +
                 " stay unmasked");
            table.fingerprints.push_back(0);
            continue;
        }
        const std::string bytes = read_file(path, "region file");
        const Table stretch = region_table_of(bytes, path);
        table.fingerprints.push_back(table_fingerprint(bytes));
        c = joined(std::move(c), coverage(stretch, video, true, first));
    }
    if (count > 1) {
        for (int k = 0; k < count; k++) {
            if (table.fingerprints[k] != 0 || k == 0) {
                note(prefix + stretch_holds(table.path, k * REGION_TABLE_SIZE, video.frames));
            }
        }
    }
    return c;
}

// What the input is and what will not come out as it went in, said before the work; the
// mapping of its pictures onto the host's scale. Failure for a video the host leaves unmasked
// (without --whole).
PixelMapping describe_input(const VideoReader& reader, std::vector<RegionFile>& tables,
                            const RenderRequest& request)
{
    const VideoFormat& video = reader.format();
    if (video.frames >= REGION_TABLE_SIZE && !request.whole) {
        throw Failure(request.input + " has " + std::to_string(video.frames) +
                      " frames: the host leaves videos of 10,000 frames or more unmasked, so "
                      "render refuses them; --whole masks every frame, with the table "
                      "continued in files beside the region file (the saved video then "
                      "differs from what AviUtl saves)");
    }
    for (const std::string& n : reader.notes()) {
        note(n);
    }
    for (RegionFile& table : tables) {
        const std::string prefix = table_prefix(tables, table);
        if (request.whole) {
            for (const std::string& w :
                 coverage_warnings(stretches_coverage(table, video, prefix), video)) {
                warn(prefix + w);
            }
            continue;
        }
        if (const std::string reach =
                reach_warning(table.table, video.frames, video.width, video.height);
            !reach.empty()) {
            warn(prefix + reach);
        }
        for (const std::string& w : coverage_warnings(coverage(table.table, video), video)) {
            warn(prefix + w);
        }
    }
    const AVFrame* first = reader.first_picture();
    std::string mapping_note;
    PixelMapping mapping =
        mapping_for(static_cast<AVPixelFormat>(first->format), first->color_range, mapping_note);
    if (!mapping_note.empty()) {
        note(mapping_note);
    }
    return mapping;
}

void announce(const VideoFormat& video, Numbering numbering)
{
    const std::string how = numbering_text(numbering, video.rate);
    std::printf("rendering %d frames of %dx%d, %s\n", video.frames, video.width, video.height,
                how.c_str());
    std::fflush(stdout);
}

// The warnings about what the work found: frames the video did not give, or gave beyond its
// count, and damage.
void report_shortfalls(const PipelineResult& result, const VideoReader& reader,
                       const RenderRequest& request)
{
    const int frames = reader.format().frames;
    if (result.left_over > 0) {
        warn("the video has more pictures than its container counts (" + std::to_string(frames) +
             "): the last " + std::to_string(result.left_over) + " are left out");
    }
    if (result.frames_written < frames) {
        warn("the video gave " + std::to_string(result.frames_written) + " of the " +
             std::to_string(frames) + " frames its container counts");
    }
    if (const std::string damage = reader.damage_report(); !damage.empty()) {
        warn(request.input + ": " + damage);
    }
}

// With several tables, a line for what each masked: the frames on which it changed a pixel, and
// the frames its effect reached without changing one (a table the same as one before it: not a
// miss).
void report_tables(const std::vector<RegionFile>& tables, const PipelineResult& result,
                   const VideoFormat& video)
{
    for (size_t k = 0; k < result.frames_changed_by_table.size(); k++) {
        const int changed = result.frames_changed_by_table[k];
        const int reached =
            std::min(coverage(tables[k].table, video).masked, result.frames_written);
        std::string unchanged;
        if (reached > changed) {
            unchanged = "; on " + std::to_string(reached - changed) +
                        " more its effect changed no pixel: " +
                        (k == 0 ? "the picture" : "what the tables before left") +
                        " was already as it makes it";
        }
        std::printf("  %s masked %d of %d frames%s\n", tables[k].path.c_str(), changed,
                    result.frames_written, unchanged.c_str());
    }
}

} // namespace

void render(const RenderRequest& request)
{
    std::vector<RegionFile> tables;
    for (const std::string& path : region_paths(request)) {
        tables.push_back({path, load_region_file(path)});
    }
    const OutputChoice choice = check_output(request);
    VideoReader reader(request.input, request.read, true);
    check_frames_fit(choice, request.output, reader.format().frames);
    const PixelMapping mapping = describe_input(reader, tables, request);

    // The encoder opens before the work is announced: what it refuses is said first.
    OutputFile output(request.output, request.overwrite ? Existing::replace : Existing::fail);
    VideoWriter writer(output.temp().string(), request.output, choice, reader.format(),
                       picture_format(mapping),
                       {reader.input(), reader.stream_index(), reader.start_time()});
    announce(reader.format(), request.read.numbering);
    for (const std::string& n : writer.notes()) {
        note(n);
    }
    reader.set_packet_sink([&](AVPacket* p) { writer.copy_packet(p); });

    const PipelineResult result = run_pipeline(reader, writer, mapping, tables, request.whole);
    report_shortfalls(result, reader, request);
    writer.finish();
    for (const std::string& loss : writer.losses()) {
        warn(loss);
    }
    if (result.frames_changed == 0) {
        warn("nothing was masked: " + request.output + " is the video unmasked");
    }
    output.commit();
    const VideoFormat& video = reader.format();
    std::printf("masked %d of %d frames of %dx%d (%.1f frames per second): %s\n",
                result.frames_changed, result.frames_written, video.width, video.height,
                result.frames_per_second, request.output.c_str());
    report_tables(tables, result, video);
}

} // namespace tools
