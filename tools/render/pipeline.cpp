#include "tools/render/pipeline.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/plugin.h"
#include "tools/common/failure.h"
#include "tools/common/progress.h"
#include "tools/common/workers.h"
#include "tools/render/render.h"

namespace tools {
namespace {

// A converted picture on its way to the plug-in.
struct HostPicture {
    std::shared_ptr<PIXEL_YC[]> pixels; // width x height
    FramePtr alpha;                     // the decoded picture, when its alpha is kept
};
struct Incoming {
    int n = 0;
    int64_t pts = 0;
    std::shared_future<std::shared_ptr<HostPicture>> picture;
};
struct Outgoing {
    int64_t pts = 0;
    std::future<FramePtr> picture;
};

// Thrown inside the host's save loop when no more pictures come: they ended before the count,
// or another stage failed.
struct EndOfPictures {};

class Pipeline {
  public:
    Pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
             const std::string& regions_path);
    PipelineResult run();

  private:
    void read_pictures();
    std::shared_future<std::shared_ptr<HostPicture>> to_host(FramePtr decoded);
    void run_plugin();
    void read_into_host(int f, PIXEL_YC* buffer, int stride);
    void pass_to_encoder(const PIXEL_YC* saved, int stride);
    void encode_pictures();
    void fail(std::exception_ptr e);
    int count_left_over();

    VideoReader& reader_;
    VideoWriter& writer_;
    const PixelMapping& mapping_;
    const std::string& regions_path_;
    const int w_, h_, frames_;
    const unsigned threads_;
    BufferPool<PIXEL_YC> host_buffers_;
    FramePool work_frames_;
    BoundedQueue<Incoming> incoming_;
    BoundedQueue<Outgoing> outgoing_;
    WorkerPool pool_;
    std::exception_ptr failed_;
    std::mutex failed_mutex_;
    Progress progress_;
    Incoming current_;
    bool have_current_ = false;
    int frames_written_ = 0;
};

Pipeline::Pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
                   const std::string& regions_path)
    : reader_(reader), writer_(writer), mapping_(mapping), regions_path_(regions_path),
      w_(reader.format().width), h_(reader.format().height), frames_(reader.format().frames),
      threads_(std::max(2u, std::thread::hardware_concurrency())),
      host_buffers_(static_cast<size_t>(w_) * h_), work_frames_(mapping.work, w_, h_),
      incoming_(threads_), outgoing_(threads_), pool_(threads_), progress_(frames_)
{
}

void Pipeline::fail(std::exception_ptr e)
{
    {
        const std::lock_guard<std::mutex> lock(failed_mutex_);
        if (!failed_) {
            failed_ = e;
        }
    }
    incoming_.cancel();
    outgoing_.cancel();
}

PipelineResult Pipeline::run()
{
    std::thread reading([this] { read_pictures(); });
    std::thread encoding([this] { encode_pictures(); });
    try {
        run_plugin();
        outgoing_.close();
    } catch (...) {
        fail(std::current_exception());
    }
    encoding.join();
    const int left_over = count_left_over();
    reading.join();
    progress_.finish();
    if (failed_) {
        std::rethrow_exception(failed_);
    }
    return {frames_written_, left_over, progress_.frames_per_second()};
}

// The reader may wait for room that the plug-in no longer makes: what it still has is counted.
int Pipeline::count_left_over()
{
    int left_over = 0;
    if (!failed_) {
        Incoming rest;
        while (incoming_.pop(rest)) {
            left_over++;
        }
    }
    return left_over;
}

// Decodes in order; a picture that the numbering repeats is converted once, and a picture
// whose size changed midway is scaled to the first one's.
void Pipeline::read_pictures()
{
    try {
        const int first_format = reader_.first_picture()->format;
        VideoReader::Picture picture;
        const uint8_t* last_data = nullptr;
        std::shared_future<std::shared_ptr<HostPicture>> last;
        SwsPtr resizer;
        while (reader_.next(picture)) {
            if (picture.frame->data[0] != last_data || !last.valid()) {
                last_data = picture.frame->data[0];
                FramePtr frame = std::move(picture.frame);
                if (frame->width != w_ || frame->height != h_ || frame->format != first_format) {
                    frame = convert_picture(resizer, frame.get(),
                                            static_cast<AVPixelFormat>(first_format), w_, h_,
                                            SWS_BICUBIC);
                    if (!frame) {
                        throw Failure("cannot convert the pictures of " + reader_.path());
                    }
                }
                last = to_host(std::move(frame));
            }
            if (!incoming_.push({picture.n, picture.pts, last})) {
                break;
            }
        }
        reader_.drain();
        incoming_.close();
    } catch (...) {
        fail(std::current_exception());
    }
}

// The decoded picture on the host's scale, converted by a worker.
std::shared_future<std::shared_ptr<HostPicture>> Pipeline::to_host(FramePtr decoded)
{
    auto frame = std::make_shared<FramePtr>(std::move(decoded));
    return pool_
        .submit([this, frame] {
            FramePtr work;
            const AVFrame* source = frame->get();
            if (source->format != mapping_.work) {
                thread_local SwsPtr scaler;
                work = convert_picture(scaler, source, mapping_.work, w_, h_, SWS_BICUBIC);
                if (!work) {
                    throw Failure("cannot convert the pictures of " + reader_.path());
                }
                source = work.get();
            }
            auto converted = std::make_shared<HostPicture>();
            converted->pixels = host_buffers_.get();
            picture_to_host(mapping_, source, converted->pixels.get(), w_);
            if (mapping_.alpha) {
                converted->alpha = work ? std::move(work) : ref_frame(source);
            }
            return converted;
        })
        .share();
}

// The host saves the video with the region file imported; each frame it reads is the next
// converted picture, each frame it saves goes back to the encoder.
void Pipeline::run_plugin()
{
    sim::Video video(w_, h_);
    video.count = frames_;
    video.read = [this](int f, PIXEL_YC* buffer, int stride) { read_into_host(f, buffer, stride); };
    std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
    sim::Host host(plugin->descriptor(), std::move(video));
    try {
        play_render_session(host, regions_path_, [this](int f, const PIXEL_YC* saved, int stride) {
            pass_to_encoder(saved, stride);
            frames_written_ = f + 1;
            progress_.update(f + 1);
        });
    } catch (const EndOfPictures&) {
    }
}

void Pipeline::read_into_host(int f, PIXEL_YC* buffer, int stride)
{
    while (!have_current_ || current_.n < f) {
        if (!incoming_.pop(current_)) {
            throw EndOfPictures{};
        }
        have_current_ = true;
    }
    const HostPicture& p = *current_.picture.get();
    for (int y = 0; y < h_; y++) {
        std::memcpy(buffer + static_cast<ptrdiff_t>(y) * stride,
                    p.pixels.get() + static_cast<ptrdiff_t>(y) * w_,
                    static_cast<size_t>(w_) * sizeof(PIXEL_YC));
    }
}

// The saved picture copied out of the host's buffer and converted back by a worker.
void Pipeline::pass_to_encoder(const PIXEL_YC* saved, int stride)
{
    std::shared_ptr<PIXEL_YC[]> copy = host_buffers_.get();
    for (int y = 0; y < h_; y++) {
        std::memcpy(copy.get() + static_cast<ptrdiff_t>(y) * w_,
                    saved + static_cast<ptrdiff_t>(y) * stride,
                    static_cast<size_t>(w_) * sizeof(PIXEL_YC));
    }
    std::shared_ptr<HostPicture> source = current_.picture.get();
    auto converted = pool_.submit([this, copy, source] {
        FramePtr out = work_frames_.get();
        host_to_picture(mapping_, copy.get(), w_, out.get(), source->alpha.get());
        return writer_.to_encoder(std::move(out));
    });
    if (!outgoing_.push({current_.pts, std::move(converted)})) {
        throw EndOfPictures{};
    }
}

void Pipeline::encode_pictures()
{
    try {
        Outgoing item;
        while (outgoing_.pop(item)) {
            FramePtr picture = item.picture.get();
            writer_.write_video(picture.get(), item.pts);
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

} // namespace

PipelineResult run_pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
                            const std::string& regions_path)
{
    // Pictures are large and pass between threads: allocate them apart from the heap, so that
    // memory freed by one thread is not kept in another's arena.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    Pipeline pipeline(reader, writer, mapping, regions_path);
    return pipeline.run();
}

} // namespace tools
