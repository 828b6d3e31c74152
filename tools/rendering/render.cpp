#include "tools/rendering/render.h"

#include <cstdio>

#include "tools/common/failure.h"
#include "tools/common/messages.h"
#include "tools/common/output_check.h"
#include "tools/common/output_file.h"
#include "tools/tables/load.h"
#include "tools/rendering/coverage.h"
#include "tools/rendering/pipeline.h"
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
    check_output_name(request.output, request.overwrite,
                      {{request.input, "input video"}, {request.regions, "region file"}});
    return choice;
}

// What the input is and what will not come out as it went in, said before the work; the
// mapping of its pictures onto the host's scale. Failure for a video the host leaves unmasked.
PixelMapping describe_input(const VideoReader& reader, const Table& regions,
                            const RenderRequest& request)
{
    const VideoFormat& video = reader.format();
    if (video.frames >= REGION_TABLE_SIZE) {
        throw Failure(request.input + " has " + std::to_string(video.frames) +
                      " frames: the host leaves videos of 10,000 frames or more unmasked, so "
                      "render refuses them");
    }
    for (const std::string& n : reader.notes()) {
        note(n);
    }
    if (const std::string reach = reach_warning(regions, video.frames, video.width, video.height);
        !reach.empty()) {
        warn(reach);
    }
    for (const std::string& w : coverage_warnings(coverage(regions, video), video)) {
        warn(w);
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

} // namespace

void render(const RenderRequest& request)
{
    const Table regions = load_region_file(request.regions);
    const OutputChoice choice = check_output(request);
    VideoReader reader(request.input, request.read, true);
    const PixelMapping mapping = describe_input(reader, regions, request);
    announce(reader.format(), request.read.numbering);

    OutputFile output(request.output, request.overwrite ? Existing::replace : Existing::keep);
    VideoWriter writer(output.temp().string(), request.output, choice, reader.format(),
                       picture_format(mapping),
                       {reader.input(), reader.stream_index(), reader.start_time()});
    for (const std::string& n : writer.notes()) {
        note(n);
    }
    reader.set_packet_sink([&](AVPacket* p) { writer.copy_packet(p); });

    const PipelineResult result = run_pipeline(reader, writer, mapping, request.regions, regions);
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
}

} // namespace tools
