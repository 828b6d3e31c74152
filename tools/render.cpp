/*
 * Drives one render through the headless host. The region file is read and its size checked, the
 * input is opened and its frame count checked, and a sim::Host is built over a video whose read
 * callback decodes forward on demand. play_render_session then imports the table and saves, and
 * each saved image goes straight to the writer. After the save the reader is asked for one more
 * picture, and the output is committed last.
 */
#include "tools/render.h"

#include <cstdio>

#include "host/platform.h"
#include "plugin/controls.h"
#include "region/region.h"
#include "sim/plugin.h"
#include "tools/media.h"
#include "tools/output.h"

namespace tools {
namespace {

// The host's file dialogs hand back at most 255 bytes of path.
constexpr size_t dialog_path_limit = 255;

// A click toggles the box, so it is clicked only when ticked and an unticked box is left alone.
void untick(sim::Host& host, int check)
{
    if (host.check(check) != 0) {
        host.click_check(check);
    }
}

} // namespace

void play_render_session(sim::Host& host, const std::string& regions_path,
                         const std::function<void(int, const sim::Image&)>& each)
{
    // Checked before the host is touched, since its dialog takes no longer path.
    if (regions_path.size() > dialog_path_limit) {
        throw Failure("the region file's path is longer than the host's dialogs take (" +
                      std::to_string(dialog_path_limit) + " bytes): " + regions_path);
    }
    host.go_to(0);
    // A failed import shows up as a change in this counter, not as an exception, so the count is
    // taken before the import and compared after it.
    const int failures = host_file_failure_count();
    host.queue_dialog(regions_path);
    host.import_regions();
    if (host_file_failure_count() != failures) {
        throw Failure("cannot import the region file " + regions_path);
    }
    // Cleared after the import and before saving, so the save applies the table as imported.
    untick(host, CHECK_WRITE);
    untick(host, CHECK_AUTO_WRITE);
    host.save(each);
}

void render(const RenderRequest& request)
{
    const std::string regions = read_file(request.regions, "region file");
    // A size mismatch only warns, and the file is still imported.
    if (regions.size() != static_cast<size_t>(REGION_FILE_BYTES)) {
        std::fprintf(stderr,
                     "vlptv: warning: %s is %zu bytes, not %d; imported as the host would: %s\n",
                     request.regions.c_str(), regions.size(), REGION_FILE_BYTES,
                     regions.size() < static_cast<size_t>(REGION_FILE_BYTES)
                         ? "it replaces only the leading entries"
                         : "only its first 160,000 bytes are read");
    }

    std::unique_ptr<FrameReader> reader = open_video(request.input);
    const VideoInfo info = reader->info();
    if (info.frames >= REGION_TABLE_SIZE) {
        throw Failure(request.input + " has " + std::to_string(info.frames) +
                      " frames: the host leaves videos of 10,000 frames or more unmasked, so "
                      "render refuses them");
    }
    if (info.frames == 0) {
        throw Failure(request.input + " has no frames");
    }

    OutputFile output(request.output);
    std::unique_ptr<FrameWriter> writer =
        create_video(output.temp().string(), request.output, info, {request.lossless});

    // The decoder runs forward only; the host asks for frame 0 twice (opening, then saving).
    sim::Image current;
    // Starts at -1 so that the first request for frame 0 decodes one picture. A second request for
    // 0 finds decoded == 0 and returns the same picture without decoding.
    int decoded = -1;
    sim::Video video(info.width, info.height);
    video.count = info.frames;
    video.read = [&](int f) {
        while (decoded < f) {
            if (!reader->next(current)) {
                throw Failure(request.input + " ended after " + std::to_string(decoded + 1) +
                              " frames; its container reports " + std::to_string(info.frames));
            }
            decoded++;
        }
        return current;
    };

    std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
    sim::Host host(plugin->descriptor(), std::move(video));
    Progress progress(info.frames);
    play_render_session(host, request.regions, [&](int f, const sim::Image& image) {
        writer->write(image);
        progress.update(f + 1);
    });
    progress.finish();
    sim::Image extra;
    // Saving stopped at info.frames, so any picture still decodable means the container
    // undercounts.
    if (reader->next(extra)) {
        throw Failure(request.input + " has more frames than its container reports (" +
                      std::to_string(info.frames) + ")");
    }
    writer->finish();
    // Committed only after the writer has finished, so every Failure above leaves the output
    // uncommitted.
    output.commit();
    std::printf("masked %d frames of %dx%d (%.1f frames per second): %s\n", info.frames, info.width,
                info.height, progress.frames_per_second(), request.output.c_str());
}

} // namespace tools
