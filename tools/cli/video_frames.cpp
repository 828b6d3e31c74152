/*
 * Connects the video reader and writer to the tracker's FrameSource. VideoFrames summarises the
 * file once and caches those facts. It streams frames at a requested size as OpenCV matrices and
 * opens preview videos as BgrVideo writers. Reading stops early when the per-frame callback throws
 * Enough, which read catches.
 */
#include "tools/cli/video_frames.h"

#include <cstring>

#include "tools/common/failure.h"
#include "tools/video/frames.h"
#include "tools/video/numbering_text.h"
#include "tools/video/writer.h"

namespace tools {
namespace {

// Ends read_bgr_frames once the frames wanted have arrived.
struct Enough {};

// Encodes each BGR picture as the next frame of a VideoWriter. Pictures are numbered from 0, in a
// time base of one frame.
class BgrVideo : public tracking::PictureSink {
  public:
    BgrVideo(const std::string& path, const std::string& name, cv::Size size, double rate)
        : name_(name), size_(size)
    {
        VideoFormat format;
        format.width = size.width;
        format.height = size.height;
        format.sample_aspect = {1, 1};
        // A rate of zero or less falls back to 30. av_d2q turns the rate into a fraction with
        // parts at most 100000, for example 25.0 as 25/1. Its inverse as the time base makes each
        // pts step one frame.
        format.rate = av_d2q(rate > 0 ? rate : 30.0, 100000);
        format.time_base = av_inv_q(format.rate);
        writer_ =
            std::make_unique<VideoWriter>(path, name, choose_output(name, false), format,
                                          PictureFormat{AV_PIX_FMT_BGR24, 8, true, true, false});
    }

    void write(const cv::Mat& bgr) override
    {
        // Only pictures of the size given at opening and of 8-bit three-channel type are accepted.
        if (bgr.size() != size_ || bgr.type() != CV_8UC3) {
            throw std::invalid_argument("BgrVideo: picture of the wrong size or type");
        }
        FramePtr picture = new_frame();
        picture->format = AV_PIX_FMT_BGR24;
        picture->width = size_.width;
        picture->height = size_.height;
        if (av_frame_get_buffer(picture.get(), 0) < 0) {
            throw std::bad_alloc();
        }
        // Copied row by row because the frame's linesize can exceed width*3, and bgr.ptr(y)
        // follows the matrix's own row step.
        for (int y = 0; y < size_.height; y++) {
            std::memcpy(picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0],
                        bgr.ptr(y), static_cast<size_t>(size_.width) * 3);
        }
        FramePtr encoded = writer_->to_encoder(std::move(picture));
        // pts counts up by one for each picture written.
        writer_->write_video(encoded.get(), next_pts_++);
    }

    void finish() override { writer_->finish(); }

  private:
    std::string name_;
    cv::Size size_;
    std::unique_ptr<VideoWriter> writer_;
    int64_t next_pts_ = 0;
};

} // namespace

std::unique_ptr<tracking::PictureSink>
open_bgr_video(const std::string& path, const std::string& name, cv::Size size, double rate)
{
    return std::make_unique<BgrVideo>(path, name, size, rate);
}

VideoFrames::VideoFrames(std::string path, const ReadOptions& options)
    : path_(std::move(path)), options_(options)
{
}

tracking::SourceFacts VideoFrames::facts()
{
    // Summarised on the first call only; later calls return the cached facts.
    if (!facts_) {
        const VideoFormat video = summarize_video(path_, options_);
        // A rate with a zero denominator falls back to 30 frames a second.
        facts_ = tracking::SourceFacts{
            cv::Size(video.width, video.height),
            video.frames,
            video.rate.den > 0 ? static_cast<double>(video.rate.num) / video.rate.den : 30.0,
            {}};
        // A note is added only when first_frame_note returns text, and it is prefixed with the
        // file's path.
        if (const std::string first = first_frame_note(video.start, video.stream_time_base,
                                                       options_.numbering, video.rate);
            !first.empty()) {
            facts_->notes.push_back(path_ + ": " + first);
        }
    }
    return *facts_;
}

void VideoFrames::read(cv::Size size, const std::function<bool(int n, const cv::Mat& bgr)>& each)
{
    try {
        read_bgr_frames(path_, options_, size.width, size.height,
                        [&](int n, const unsigned char* bgr, int stride) {
                            // The matrix wraps the reader's buffer with its stride and does not
                            // copy it.
                            const cv::Mat picture(size, CV_8UC3, const_cast<unsigned char*>(bgr),
                                                  static_cast<size_t>(stride));
                            // each returning false ends reading: Enough unwinds through
                            // read_bgr_frames and is caught below, while other exceptions still
                            // propagate.
                            if (!each(n, picture)) {
                                throw Enough{};
                            }
                        });
    } catch (const Enough&) {
    }
}

std::unique_ptr<tracking::PictureSink> VideoFrames::open_video(const std::string& path,
                                                               const std::string& name,
                                                               cv::Size size, double rate)
{
    return open_bgr_video(path, name, size, rate);
}

} // namespace tools
