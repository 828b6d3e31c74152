#include "tools/rendering/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/common/failure.h"
#include "tools/common/progress.h"
#include "tools/common/workers.h"
#include "tools/rendering/plugin_chain.h"
#include "tools/rendering/whole_chain.h"
#include "tools/tables/stretches.h"

namespace tools {
namespace {

// A decoded picture in the mapping's work format, shared by the frames that show it.
struct WorkPicture {
    FramePtr frame;
    bool round_trips = true; // its samples come back from the host's scale as they are
};
using Work = std::shared_future<std::shared_ptr<const WorkPicture>>;

struct Outgoing {
    int64_t pts = 0;
    std::future<FramePtr> picture; // in the encoder's format
};

// Frames in flight between the reader and the encoder, at most: enough to keep every worker
// busy, and, for large pictures, few enough that the decoded and masked pictures they hold stay
// within about 48 MiB (the encoder, which sets the pace, keeps its own).
size_t frames_in_flight(unsigned threads, int w, int h)
{
    const size_t picture_bytes = static_cast<size_t>(w) * h * 3; // decoded and masked, 4:2:0
    const size_t budget = (size_t{48} << 20) / std::max<size_t>(picture_bytes, 1);
    return std::clamp<size_t>(budget, 4, threads + 2);
}

// Workers, each with a frame in a lane at most: half the cores (the encoder takes the rest), 2 to
// 4. Each lane holds an image and a scratch buffer as large as the plug-in reaches: more lanes
// would cost memory, and four keep up with the encoder even when the plug-in runs every effect
// on its whole reach.
unsigned frame_workers() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u); }

// Whether the host pixels of box (rows stride pixels apart) differ from what picture_to_host
// gives for the box of picture: converted again a row at a time and compared, stopping at the
// first row that differs. Holds one row, not a copy of the box.
bool box_changed(const PixelMapping& mapping, const AVFrame* picture, const Box& box,
                 const PIXEL_YC* pixels, int stride)
{
    thread_local std::vector<PIXEL_YC> row;
    row.resize(static_cast<size_t>(box.width()));
    for (int y = box.y0; y < box.y1; y++) {
        picture_to_host(mapping, picture, Box{box.x0, y, box.x1, y + 1}, row.data(), box.width());
        if (std::memcmp(pixels + static_cast<ptrdiff_t>(y - box.y0) * stride, row.data(),
                        row.size() * sizeof(PIXEL_YC)) != 0) {
            return true;
        }
    }
    return false;
}

class Pipeline {
  public:
    Pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
             const std::vector<RegionFile>& tables, bool whole);
    PipelineResult run();

  private:
    void read_pictures();
    Work to_work(FramePtr decoded);
    void frame_entries(int f, std::vector<REGION>& entries, std::vector<Box>& boxes);
    FramePtr save_frame(int f, const Work& picture, std::vector<REGION> entries,
                        std::vector<Box> boxes);
    FramePtr compose(const WorkPicture& picture, const std::vector<Box>& parts,
                     const PIXEL_YC* masked, int stride);
    void encode_pictures();
    void fail(std::exception_ptr e);
    std::exception_ptr failure();

    VideoReader& reader_;
    VideoWriter& writer_;
    const PixelMapping& mapping_;
    const std::vector<RegionFile>& tables_;
    const bool whole_;
    std::vector<StretchedTable> stretched_; // with whole_, the reading thread's
    const int w_, h_, frames_;
    const unsigned threads_;
    FramePool work_frames_;
    BoundedQueue<Outgoing> outgoing_;
    std::atomic<int> frames_changed_ = 0;
    // The tables' plug-ins saving in lanes; declared before the workers, whose tasks use them
    // until the pool is gone.
    std::unique_ptr<FrameMasking> chain_;
    WorkerPool pool_;
    std::exception_ptr failed_;
    std::mutex failed_mutex_;
    Progress progress_;
    int frames_written_ = 0; // the calling thread's
    int left_over_ = 0;      // the reader's, read after it ended
};

Pipeline::Pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
                   const std::vector<RegionFile>& tables, bool whole)
    : reader_(reader), writer_(writer), mapping_(mapping), tables_(tables), whole_(whole),
      w_(reader.format().width), h_(reader.format().height), frames_(reader.format().frames),
      threads_(frame_workers()), work_frames_(mapping.work, w_, h_),
      outgoing_(frames_in_flight(threads_, w_, h_)), pool_(threads_), progress_(frames_)
{
    if (whole_) {
        for (const RegionFile& table : tables_) {
            stretched_.emplace_back(table.path, table.table, table.fingerprints);
        }
    }
}

void Pipeline::fail(std::exception_ptr e)
{
    {
        const std::lock_guard<std::mutex> lock(failed_mutex_);
        if (!failed_) {
            failed_ = e;
        }
    }
    outgoing_.cancel();
    if (chain_) {
        chain_->abandon();
    }
}

std::exception_ptr Pipeline::failure()
{
    const std::lock_guard<std::mutex> lock(failed_mutex_);
    return failed_;
}

// The host as render plays it, one per table (tools/rendering/plugin_chain.h): the first frame
// shown, the region file imported, "write" and "auto-write" off; then the frames saved in lanes,
// encoded here in order.
PipelineResult Pipeline::run()
{
    std::vector<std::string> paths;
    for (const RegionFile& table : tables_) {
        paths.push_back(table.path);
    }
    if (whole_) {
        chain_ = std::make_unique<WholeChain>(w_, h_, tables_.size());
    } else {
        chain_ = std::make_unique<PluginChain>(w_, h_, frames_, paths);
    }

    std::thread reading([this] { read_pictures(); });
    try {
        encode_pictures();
    } catch (...) {
        fail(std::current_exception());
    }
    reading.join();
    progress_.finish();
    if (std::exception_ptr failed = failure()) {
        std::rethrow_exception(failed);
    }
    chain_->check_kept(frames_written_);
    return {frames_written_,
            frames_changed_.load(),
            left_over_,
            progress_.frames_per_second(),
            chain_->most_at_once(),
            chain_->frames_changed_by_table()};
}

// Frame f's box of each table (tools/rendering/touched.h) and, with whole_, its entry, which
// the plug-in's effects are then handed directly.
void Pipeline::frame_entries(int f, std::vector<REGION>& entries, std::vector<Box>& boxes)
{
    for (size_t k = 0; k < tables_.size(); k++) {
        if (whole_) {
            const REGION& e = stretched_[k].entry(f);
            entries.push_back(e);
            boxes.push_back(whole_touched_box(e, w_, h_, mapping_.shift_x, mapping_.shift_y));
            continue;
        }
        const Table& table = tables_[k].table;
        boxes.push_back(f < static_cast<int>(table.size())
                            ? touched_box(table[f], w_, h_, mapping_.shift_x, mapping_.shift_y)
                            : Box{});
    }
}

// Decodes in order and hands each frame the host saves to the workers: frame f shows the
// first picture numbered f or later (pictures numbered before it are shown by no frame). A
// picture that the numbering repeats is prepared once, and a picture whose size changed midway
// is scaled to the first one's. The pictures after the last frame are counted.
void Pipeline::read_pictures()
{
    try {
        const int first_format = reader_.first_picture()->format;
        VideoReader::Picture picture;
        const uint8_t* last_data = nullptr;
        Work last;
        SwsPtr resizer;
        int f = 0; // the next frame the host saves
        while (reader_.next(picture)) {
            if (f >= frames_) {
                left_over_++;
                continue;
            }
            if (picture.n < f) {
                continue;
            }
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
            for (; f <= picture.n && f < frames_; f++) {
                std::vector<REGION> entries;
                std::vector<Box> boxes;
                frame_entries(f, entries, boxes);
                auto saved = pool_.submit(
                    [this, f, work = last, entries = std::move(entries), boxes = std::move(boxes)] {
                        return save_frame(f, work, entries, boxes);
                    });
                if (!outgoing_.push({picture.pts, std::move(saved)})) {
                    return;
                }
            }
        }
        reader_.drain();
        outgoing_.close();
    } catch (...) {
        fail(std::current_exception());
    }
}

// The decoded picture in the mapping's work format (converted by a worker when it comes in
// another), and whether its samples survive the host's scale. The frames that show it wait for
// this task, which the pool started before them (tools/common/workers.h).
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

// Frame f on a worker: only its tables' boxes reach the lanes' buffers (the plug-in reads and
// writes nothing else of a saved frame), in parts that do not overlap, converted to the host's
// scale in place and passed from table to table; the frame is counted when an effect changed a
// part (compared with the picture's part converted again), the parts are put back into the
// picture straight from the last lane, and the picture goes to the encoder's format.
FramePtr Pipeline::save_frame(int f, const Work& picture, std::vector<REGION> entries,
                              std::vector<Box> boxes)
{
    const std::shared_ptr<const WorkPicture> work = picture.get();
    ChainFrame frame;
    frame.f = f;
    frame.entries = std::move(entries);
    frame.parts = disjoint_parts(boxes);
    frame.boxes = std::move(boxes);
    const std::vector<Box>& parts = frame.parts;
    const auto at = [](auto* buffer, int stride, const Box& part) {
        return buffer + static_cast<ptrdiff_t>(part.y0) * stride + part.x0;
    };
    frame.changed_from_picture = [&](const Box& box, const PIXEL_YC* pixels, int stride) {
        return box_changed(mapping_, work->frame.get(), box, pixels, stride);
    };
    FramePtr saved;
    frame.fill = [&](PIXEL_YC* buffer, int stride) {
        for (const Box& part : parts) {
            picture_to_host(mapping_, work->frame.get(), part, at(buffer, stride, part), stride);
        }
    };
    frame.take = [&](const PIXEL_YC* buffer, int stride) {
        if (parts.empty()) {
            return;
        }
        for (const Box& part : parts) {
            if (box_changed(mapping_, work->frame.get(), part, at(buffer, stride, part), stride)) {
                frames_changed_++;
                break;
            }
        }
        saved = compose(*work, parts, buffer, stride);
    };
    chain_->process(frame);
    if (parts.empty()) {
        saved = compose(*work, parts, nullptr, 0);
    }
    return writer_.to_encoder(std::move(saved));
}

// The saved picture: the decoded one with the masked parts (in the lane's buffer, rows stride
// pixels apart) put back, or the decoded picture itself when nothing was masked. Samples the
// host's scale would not give back as they are go through it, as if the whole picture had.
FramePtr Pipeline::compose(const WorkPicture& picture, const std::vector<Box>& parts,
                           const PIXEL_YC* masked, int stride)
{
    if (parts.empty() && picture.round_trips) {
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
    for (const Box& part : parts) {
        host_to_picture(mapping_, masked + static_cast<ptrdiff_t>(part.y0) * stride + part.x0,
                        stride, part, out.get());
    }
    return out;
}

// The saved frames in order, as the workers finish them.
void Pipeline::encode_pictures()
{
    Outgoing item;
    while (outgoing_.pop(item)) {
        FramePtr picture = item.picture.get();
        writer_.write_video(picture.get(), item.pts);
        frames_written_++;
        progress_.update(frames_written_);
    }
}

} // namespace

PipelineResult run_pipeline(VideoReader& reader, VideoWriter& writer, const PixelMapping& mapping,
                            const std::vector<RegionFile>& tables, bool whole)
{
    Pipeline pipeline(reader, writer, mapping, tables, whole);
    return pipeline.run();
}

} // namespace tools
