/*
 * Renders a video through the plug-in with a region table imported. The table, the output path and
 * the frame count are checked first, and the first decoded picture fixes the pixel mapping and the
 * output format for the whole run. After that four stages work together. A reader thread decodes
 * and hands each picture to workers for conversion to the host's scale. This thread drives the
 * headless host, which reads from the incoming queue and saves into the outgoing queue. Workers
 * convert the saved pictures back, and an encoding thread writes them in the order they were
 * queued. The first failure of any stage is kept, both queues are cancelled, and the failure is
 * rethrown after the threads are joined.
 */
#include "tools/render/render.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/platform.h"
#include "plugin/controls.h"
#include "sim/plugin.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"
#include "tools/common/progress.h"
#include "tools/common/frame_runs.h"
#include "tools/common/messages.h"
#include "tools/common/workers.h"
#include "tools/render/pixels.h"
#include "tools/video/reader.h"
#include "tools/regions/limits.h"
#include "tools/regions/load.h"
#include "tools/video/writer.h"

namespace tools {
namespace {

// A click toggles the box, so it is clicked only when ticked.
void untick(sim::Host& host, int check)
{
    if (host.check(check) != 0) {
        host.click_check(check);
    }
}

// Whole rates print as integers and others with three decimals, so 30000/1001 gives "29.970".
std::string rate_text(AVRational rate)
{
    char text[32];
    if (rate.den == 1) {
        std::snprintf(text, sizeof text, "%d", rate.num);
    } else {
        std::snprintf(text, sizeof text, "%.3f", av_q2d(rate));
    }
    return text;
}

// A converted picture on its way to the plug-in.
struct HostPicture {
    // Taken from host_buffers and shared, so that repeated frames and the saved picture's source
    // all hold the same buffer.
    std::shared_ptr<PIXEL_YC[]> pixels; // width x height
    FramePtr alpha;                     // the decoded picture, when its alpha is kept
};
// n is the frame number the picture stands for, and pts goes unchanged to the encoder. The
// shared_future lets several entries wait on one conversion.
struct Incoming {
    int n = 0;
    int64_t pts = 0;
    std::shared_future<std::shared_ptr<HostPicture>> picture;
};
// The encoder pops these in push order and waits on each future, so a worker that finishes early
// cannot reorder the output.
struct Outgoing {
    int64_t pts = 0;
    std::future<FramePtr> picture;
};

} // namespace

// The path is checked first, then the first frame is shown before the import. write and auto-write
// are unticked before saving, and save_in_place gives each saved frame as a buffer with a row
// stride.
void play_render_session(sim::Host& host, const std::string& regions_path,
                         const std::function<void(int, const PIXEL_YC*, int)>& each)
{
    if (regions_path.size() > sim::dialog_path_limit) {
        throw Failure("the region file's path is longer than the host's dialogs take (" +
                      std::to_string(sim::dialog_path_limit) + " bytes): " + regions_path);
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
    untick(host, CHECK_WRITE);
    untick(host, CHECK_AUTO_WRITE);
    host.save_in_place(each);
}

// Lists the frames among the first min(frames, table size) whose entry masks and reaches past the
// picture. With frames = 5 only entries 0..4 are checked. The result is empty when no entry does
// and the video is no larger than the reach limits.
std::string reach_warning(const std::vector<REGION>& table, int frames, int width, int height)
{
    std::vector<int> past;
    for (int f = 0; f < std::min<int>(frames, static_cast<int>(table.size())); f++) {
        if (masks(table[f]) && overreach(table[f], width, height).any()) {
            past.push_back(f);
        }
    }
    // A video past either limit is reported even when no entry reaches past it.
    const bool larger = width > reach_x_end || height > reach_y_end;
    if (past.empty() && !larger) {
        return "";
    }
    std::string text = reach_text;
    if (larger) {
        text += "; this video is " + std::to_string(width) + "x" + std::to_string(height);
    }
    text += past.empty() ? ": no entry of the table reaches past them"
                         : ": the table reaches past them, and those parts stay unmasked, at "
                           "frames " +
                               frame_runs(past);
    return text;
}

void render(const RenderRequest& request)
{
    const Table regions = load_region_file(request.regions);

    // The output is checked before any work.
    const OutputChoice choice = choose_output(request.output, request.lossless);
    std::error_code error;
    // The error_code overloads return false instead of throwing, so an unreadable path counts as
    // not existing.
    if (std::filesystem::exists(request.output, error)) {
        // The input check is made only when the output exists, since only then can the two paths
        // name the same file.
        if (std::filesystem::equivalent(request.output, request.input, error)) {
            throw Failure("cannot write " + request.output + ": it is the input video");
        }
        if (!request.overwrite) {
            throw Failure("cannot write " + request.output +
                          ": it exists (-y or --overwrite replaces it)");
        }
    }

    VideoReader reader(request.input, request.read, true);
    const VideoSummary summary = reader.summary();
    // The frame count is refused before any decoding.
    if (summary.frames >= REGION_TABLE_SIZE) {
        throw Failure(request.input + " has " + std::to_string(summary.frames) +
                      " frames: the host leaves videos of 10,000 frames or more unmasked, so "
                      "render refuses them");
    }
    for (const std::string& n : reader.notes()) {
        note(n);
    }
    const std::string reach = reach_warning(regions, summary.frames, summary.width, summary.height);
    if (!reach.empty()) {
        warn(reach);
    }

    // Every later picture of another size or format is converted to this one's in the reading
    // thread.
    const AVFrame* first = reader.first_picture();
    std::string mapping_note;
    const PixelMapping mapping =
        mapping_for(static_cast<AVPixelFormat>(first->format), first->color_range, mapping_note);
    if (!mapping_note.empty()) {
        note(mapping_note);
    }
    AVStream* st = reader.stream();
    VideoFormat format;
    format.width = summary.width;
    format.height = summary.height;
    format.sample_aspect =
        av_guess_sample_aspect_ratio(reader.input(), st, const_cast<AVFrame*>(first));
    format.rate = {summary.rate_num, summary.rate_den};
    format.time_base = reader.time_base();
    format.colorspace = first->colorspace;
    format.primaries = first->color_primaries;
    format.transfer = first->color_trc;
    format.chroma_location = first->chroma_location;
    // The decoded picture's interlace flags win over the stream's recorded field order.
    format.field_order = first->interlaced_frame
                             ? (first->top_field_first ? AV_FIELD_TT : AV_FIELD_BB)
                             : st->codecpar->field_order;

    const AVRational rate{summary.rate_num, summary.rate_den};
    // The temporary string lives until the end of this full expression, so its c_str stays valid
    // for the printf.
    std::printf("rendering %d frames of %dx%d, %s\n", summary.frames, summary.width, summary.height,
                request.read.numbering == Numbering::time
                    ? ("numbered by time: frame n is the picture on screen at n / " +
                       rate_text(rate) + " s")
                          .c_str()
                    : "numbered as decoded: frame n is the n-th picture");
    // Flushed so that the line is out before the long render begins.
    std::fflush(stdout);

    OutputFile output(request.output);
    VideoWriter writer(output.temp().string(), request.output, choice, format,
                       picture_format(mapping), reader.input(), summary.stream,
                       reader.start_time());
    for (const std::string& n : writer.notes()) {
        note(n);
    }
    // Packets the reader hands to this sink are copied into the output by the writer, beside the
    // rendered video.
    reader.set_packet_sink([&](AVPacket* p) { writer.copy_packet(p); });

    // decode -> to the host's scale (workers) -> plug-in (this thread, in order) -> back
    // (workers) -> encode (its own thread).
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    // Each queue holds at most this many entries, which bounds the pictures held between stages.
    const size_t in_flight = threads;
    // Pictures are large and pass between threads: allocate them apart from the heap, so that
    // memory freed by one thread is not kept in another's arena.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const int w = summary.width, h = summary.height;
    const auto pixels = static_cast<size_t>(w) * h;
    BufferPool<PIXEL_YC> host_buffers(pixels);
    FramePool work_frames(mapping.work, w, h);
    BoundedQueue<Incoming> incoming(in_flight);
    BoundedQueue<Outgoing> outgoing(in_flight);
    std::exception_ptr failed;
    std::mutex failed_mutex;
    // Only the first failure is kept. Both queues are cancelled so that the stages waiting on them
    // stop too.
    auto fail = [&](std::exception_ptr e) {
        {
            const std::lock_guard<std::mutex> lock(failed_mutex);
            if (!failed) {
                failed = e;
            }
        }
        incoming.cancel();
        outgoing.cancel();
    };

    WorkerPool pool(threads);
    const int first_format = first->format;
    std::thread reading([&] {
        try {
            VideoReader::Picture picture;
            const uint8_t* last_data = nullptr;
            std::shared_future<std::shared_ptr<HostPicture>> last;
            SwsPtr resizer;
            while (reader.next(picture)) {
                // A picture that the numbering repeats is converted once.
                if (picture.frame->data[0] != last_data || !last.valid()) {
                    last_data = picture.frame->data[0];
                    // Held by shared_ptr so that the decoded frame lives until the worker has
                    // converted it.
                    auto frame = std::make_shared<FramePtr>(std::move(picture.frame));
                    if ((*frame)->width != w || (*frame)->height != h ||
                        (*frame)->format != first_format) {
                        // The picture size changed midway: scaled to the first one's.
                        FramePtr scaled = convert_picture(resizer, frame->get(),
                                                          static_cast<AVPixelFormat>(first_format),
                                                          w, h, SWS_BICUBIC);
                        if (!scaled) {
                            throw Failure("cannot convert the pictures of " + request.input);
                        }
                        *frame = std::move(scaled);
                    }
                    // Runs on a worker; the reader thread only queues the future, so decoding goes
                    // on while conversions run.
                    last = pool.submit([&, frame] {
                                   FramePtr work;
                                   const AVFrame* source = frame->get();
                                   if (source->format != mapping.work) {
                                       // Each worker thread keeps its own conversion context and
                                       // reuses it across pictures.
                                       thread_local SwsPtr scaler;
                                       work = convert_picture(scaler, source, mapping.work, w, h,
                                                              SWS_BICUBIC);
                                       if (!work) {
                                           throw Failure("cannot convert the pictures of " +
                                                         request.input);
                                       }
                                       source = work.get();
                                   }
                                   auto converted = std::make_shared<HostPicture>();
                                   converted->pixels = host_buffers.get();
                                   picture_to_host(mapping, source, converted->pixels.get(), w);
                                   if (mapping.alpha) {
                                       // The converted picture is kept when there is one,
                                       // otherwise a reference to the decoded one. host_to_picture
                                       // copies its alpha into the output.
                                       converted->alpha =
                                           work ? std::move(work) : ref_frame(source);
                                   }
                                   return converted;
                               })
                               .share();
                }
                // A cancelled queue refuses the push, and the reader stops decoding but still
                // drains and closes.
                if (!incoming.push({picture.n, picture.pts, last})) {
                    break;
                }
            }
            reader.drain();
            incoming.close();
        } catch (...) {
            fail(std::current_exception());
        }
    });

    std::thread encoding([&] {
        try {
            Outgoing item;
            while (outgoing.pop(item)) {
                FramePtr picture = item.picture.get();
                writer.write_video(picture.get(), item.pts);
            }
        } catch (...) {
            fail(std::current_exception());
        }
    });

    // Thrown through the host's save to stop it when no picture can be read or queued. It is
    // caught below so that a short video still finishes.
    struct EndOfPictures {};
    Incoming current;
    bool have_current = false;
    int frames_written = 0;
    Progress progress(summary.frames);
    try {
        sim::Video video(w, h);
        video.count = summary.frames;
        video.read = [&](int f, PIXEL_YC* buffer, int stride) {
            // Pops pictures until one numbered f or later arrives. A second request for the same f
            // pops nothing. If the numbering jumps from 3 to 5, a request for 4 pops 5 and shows
            // it.
            while (!have_current || current.n < f) {
                if (!incoming.pop(current)) {
                    throw EndOfPictures{};
                }
                have_current = true;
            }
            // Waits for the worker's conversion if it has not finished yet.
            const HostPicture& p = *current.picture.get();
            for (int y = 0; y < h; y++) {
                std::memcpy(buffer + static_cast<ptrdiff_t>(y) * stride,
                            p.pixels.get() + static_cast<ptrdiff_t>(y) * w,
                            static_cast<size_t>(w) * sizeof(PIXEL_YC));
            }
        };
        std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
        sim::Host host(plugin->descriptor(), std::move(video));
        try {
            play_render_session(
                host, request.regions, [&](int f, const PIXEL_YC* saved, int stride) {
                    // The host's buffer is reused for the next frame, so its rows are copied out,
                    // dropping the stride, before the conversion is queued.
                    std::shared_ptr<PIXEL_YC[]> copy = host_buffers.get();
                    for (int y = 0; y < h; y++) {
                        std::memcpy(copy.get() + static_cast<ptrdiff_t>(y) * w,
                                    saved + static_cast<ptrdiff_t>(y) * stride,
                                    static_cast<size_t>(w) * sizeof(PIXEL_YC));
                    }
                    // The picture the host last read, kept alive for the worker so that its alpha
                    // reaches the output.
                    std::shared_ptr<HostPicture> source = current.picture.get();
                    auto converted = pool.submit([&, copy, source] {
                        FramePtr out = work_frames.get();
                        host_to_picture(mapping, copy.get(), w, out.get(), source->alpha.get());
                        return writer.to_encoder(std::move(out));
                    });
                    // A refused push means another stage failed, and the save is stopped.
                    if (!outgoing.push({current.pts, std::move(converted)})) {
                        throw EndOfPictures{};
                    }
                    frames_written = f + 1;
                    progress.update(f + 1);
                });
        } catch (const EndOfPictures&) {
            // The pictures ended before the count, or another stage failed.
        }
        // Reached after a normal save or an EndOfPictures. Closing lets the encoder's pop end once
        // the queue is empty.
        outgoing.close();
    } catch (...) {
        fail(std::current_exception());
    }
    // The encoder is joined first so that every queued picture is written before the reader is
    // unblocked.
    encoding.join();
    // The reader may wait for room that the plug-in no longer makes.
    int left_over = 0;
    // After a failure the queues are cancelled and the reader is already stopping, so nothing is
    // counted.
    if (!failed) {
        Incoming rest;
        while (incoming.pop(rest)) {
            left_over++;
        }
    }
    reading.join();
    progress.finish();
    if (failed) {
        std::rethrow_exception(failed);
    }
    if (left_over > 0) {
        warn("the video has more pictures than its container counts (" +
             std::to_string(summary.frames) + "): the last " + std::to_string(left_over) +
             " are left out");
    }
    // Fewer frames than counted means the host hit EndOfPictures before the end.
    if (frames_written < summary.frames) {
        warn("the video gave " + std::to_string(frames_written) + " of the " +
             std::to_string(summary.frames) + " frames its container counts");
    }
    if (const std::string damage = reader.damage_report(); !damage.empty()) {
        warn(request.input + ": " + damage);
    }
    // The output is committed only after the writer finishes, so every failure above leaves it
    // uncommitted.
    writer.finish();
    output.commit();
    // Reports the frames actually saved, which can be fewer than the container counts.
    std::printf("masked %d frames of %dx%d (%.1f frames per second): %s\n", frames_written, w, h,
                progress.frames_per_second(), request.output.c_str());
}

} // namespace tools
