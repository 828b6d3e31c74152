#include "tools/rendering/pipeline.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/plugin.h"
#include "tools/common/failure.h"
#include "tools/common/progress.h"
#include "tools/common/workers.h"
#include "tools/rendering/session.h"

namespace tools {
namespace {

// A decoded picture in the mapping's work format, shared by the frames that show it.
struct WorkPicture {
    FramePtr frame;
    bool round_trips = true; // its samples come back from the host's scale as they are
};
using Work = std::shared_future<std::shared_ptr<const WorkPicture>>;
// Host pixels of a box, box.width() a row.
using Patch = std::shared_ptr<PIXEL_YC[]>;

struct Incoming {
    int n = 0;
    int64_t pts = 0;
    Work picture;
    Box box;                          // what the plug-in can reach on this frame
    std::shared_future<Patch> pixels; // the box on the host's scale, when not empty
};
struct Outgoing {
    int64_t pts = 0;
    std::future<FramePtr> picture;
};

// Frames that wait between two stages, at most: each holds a decoded or a masked picture, so
// this bounds the memory in flight (the encoder, which sets the pace, keeps its own).
constexpr size_t frames_waiting = 4;

// Thrown inside the host's save loop when no more pictures come: they ended before the count,
// or another stage failed.
struct EndOfPictures {};

void copy_rows(const PIXEL_YC* from, int from_stride, PIXEL_YC* to, int to_stride, int width,
               int height)
{
    for (int y = 0; y < height; y++) {
        std::memcpy(to + static_cast<ptrdiff_t>(y) * to_stride,
                    from + static_cast<ptrdiff_t>(y) * from_stride,
                    static_cast<size_t>(width) * sizeof(PIXEL_YC));
    }
}

class Pipeline {
  public:
    Pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
             const std::string& regions_path, const Table& regions);
    PipelineResult run();

  private:
    void read_pictures();
    Work to_work(FramePtr decoded);
    std::shared_future<Patch> to_host(const Work& picture, const Box& box);
    void run_plugin();
    void read_into_host(int f, PIXEL_YC* buffer, int stride);
    void save_from_host(const PIXEL_YC* saved, int stride);
    FramePtr compose(const WorkPicture& picture, const Box& box, const Patch& masked);
    void encode_pictures();
    void fail(std::exception_ptr e);
    int count_left_over();

    VideoReader& reader_;
    VideoWriter& writer_;
    const PixelMapping& mapping_;
    const std::string& regions_path_;
    const Table& regions_;
    const int w_, h_, frames_;
    const unsigned threads_;
    BufferPool<PIXEL_YC> patches_;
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
    int frames_changed_ = 0;
};

size_t patch_size(int w, int h, const PixelMapping& m)
{
    const Box largest = largest_touched_box(w, h, m.shift_x, m.shift_y);
    return static_cast<size_t>(largest.width()) * largest.height();
}

Pipeline::Pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
                   const std::string& regions_path, const Table& regions)
    : reader_(reader), writer_(writer), mapping_(mapping), regions_path_(regions_path),
      regions_(regions), w_(reader.format().width), h_(reader.format().height),
      frames_(reader.format().frames), threads_(std::max(2u, std::thread::hardware_concurrency())),
      patches_(patch_size(w_, h_, mapping)), work_frames_(mapping.work, w_, h_),
      incoming_(frames_waiting), outgoing_(frames_waiting), pool_(threads_), progress_(frames_)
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
    return {frames_written_, frames_changed_, left_over, progress_.frames_per_second()};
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

// Decodes in order; a picture that the numbering repeats is prepared once, and a picture whose
// size changed midway is scaled to the first one's. Each frame's box goes to the host's scale.
void Pipeline::read_pictures()
{
    try {
        const int first_format = reader_.first_picture()->format;
        VideoReader::Picture picture;
        const uint8_t* last_data = nullptr;
        Work last;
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
                last = to_work(std::move(frame));
            }
            Incoming item{picture.n, picture.pts, last, {}, {}};
            if (picture.n < static_cast<int>(regions_.size())) {
                item.box =
                    touched_box(regions_[picture.n], w_, h_, mapping_.shift_x, mapping_.shift_y);
            }
            if (!item.box.empty()) {
                item.pixels = to_host(last, item.box);
            }
            if (!incoming_.push(std::move(item))) {
                break;
            }
        }
        reader_.drain();
        incoming_.close();
    } catch (...) {
        fail(std::current_exception());
    }
}

// The decoded picture in the mapping's work format (converted by a worker when it comes in
// another), and whether its samples survive the host's scale.
Work Pipeline::to_work(FramePtr decoded)
{
    auto frame = std::make_shared<FramePtr>(std::move(decoded));
    return pool_
        .submit([this, frame]() -> std::shared_ptr<const WorkPicture> {
            auto work = std::make_shared<WorkPicture>();
            if ((*frame)->format == mapping_.work) {
                work->frame = std::move(*frame);
            } else {
                thread_local SwsPtr scaler;
                work->frame =
                    convert_picture(scaler, frame->get(), mapping_.work, w_, h_, SWS_BICUBIC);
                if (!work->frame) {
                    throw Failure("cannot convert the pictures of " + reader_.path());
                }
            }
            work->round_trips = round_trips(mapping_, work->frame.get());
            return work;
        })
        .share();
}

// The box of the picture on the host's scale, converted by a worker.
std::shared_future<Patch> Pipeline::to_host(const Work& picture, const Box& box)
{
    return pool_
        .submit([this, picture, box] {
            Patch pixels = patches_.get();
            picture_to_host(mapping_, picture.get()->frame.get(), box, pixels.get(), box.width());
            return pixels;
        })
        .share();
}

// The host saves the video with the region file imported; each frame it reads gets the next
// frame's box, each frame it saves goes on to the encoder.
void Pipeline::run_plugin()
{
    sim::Video video(w_, h_);
    video.count = frames_;
    video.read = [this](int f, PIXEL_YC* buffer, int stride) { read_into_host(f, buffer, stride); };
    std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
    sim::Host host(plugin->descriptor(), std::move(video));
    try {
        play_render_session(host, regions_path_, [this](int f, const PIXEL_YC* saved, int stride) {
            save_from_host(saved, stride);
            frames_written_ = f + 1;
            progress_.update(f + 1);
        });
    } catch (const EndOfPictures&) {
    }
}

// Only the box reaches the host's buffer: the plug-in reads and writes nothing else of a
// saved frame.
void Pipeline::read_into_host(int f, PIXEL_YC* buffer, int stride)
{
    while (!have_current_ || current_.n < f) {
        if (!incoming_.pop(current_)) {
            throw EndOfPictures{};
        }
        have_current_ = true;
    }
    const Box& box = current_.box;
    if (!box.empty()) {
        copy_rows(current_.pixels.get().get(), box.width(),
                  buffer + static_cast<ptrdiff_t>(box.y0) * stride + box.x0, stride, box.width(),
                  box.height());
    }
}

// The saved box copied out of the host's buffer, counted when an effect changed it, and put
// back into the picture by a worker.
void Pipeline::save_from_host(const PIXEL_YC* saved, int stride)
{
    const Box box = current_.box;
    Patch masked;
    if (!box.empty()) {
        masked = patches_.get();
        copy_rows(saved + static_cast<ptrdiff_t>(box.y0) * stride + box.x0, stride, masked.get(),
                  box.width(), box.width(), box.height());
        const size_t pixels = static_cast<size_t>(box.width()) * box.height();
        if (std::memcmp(masked.get(), current_.pixels.get().get(), pixels * sizeof(PIXEL_YC)) !=
            0) {
            frames_changed_++;
        }
    }
    Work picture = current_.picture;
    auto converted = pool_.submit([this, picture, box, masked] {
        return writer_.to_encoder(compose(*picture.get(), box, masked));
    });
    if (!outgoing_.push({current_.pts, std::move(converted)})) {
        throw EndOfPictures{};
    }
}

// The saved picture: the decoded one with the masked box put back, or the decoded picture
// itself when nothing was masked. Samples the host's scale would not give back as they are
// go through it, as if the whole picture had.
FramePtr Pipeline::compose(const WorkPicture& picture, const Box& box, const Patch& masked)
{
    if (box.empty() && picture.round_trips) {
        return pixels_ref(picture.frame.get());
    }
    FramePtr out = work_frames_.get();
    if (picture.round_trips) {
        if (const int copied = av_frame_copy(out.get(), picture.frame.get()); copied < 0) {
            throw Failure("cannot copy a picture: " + av_error(copied));
        }
    } else {
        copy_through_host_scale(mapping_, picture.frame.get(), out.get());
    }
    if (!box.empty()) {
        host_to_picture(mapping_, masked.get(), box.width(), box, out.get());
    }
    return out;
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
                            const std::string& regions_path, const Table& regions)
{
    Pipeline pipeline(reader, writer, mapping, regions_path, regions);
    return pipeline.run();
}

} // namespace tools
