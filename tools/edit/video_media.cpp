#include "tools/edit/video_media.h"

#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "tools/common/failure.h"
#include "tools/common/progress.h"
#include "tools/edit/track_adapter.h"
#include "tools/rendering/frame_preview.h"
#include "tools/rendering/render.h"
#include "tools/video/random_access.h"

namespace tools::edit {
namespace {

// A decoded picture as 8-bit BGR for the page, converted as ffmpeg converts it by default
// (bicubic, the picture's own matrix and range).
cv::Mat to_bgr(const AVFrame* picture, SwsPtr& scaler, int width, int height, int flags)
{
    SwsContext* c = cached_scaler(scaler, picture->width, picture->height,
                                  static_cast<AVPixelFormat>(picture->format), width, height,
                                  AV_PIX_FMT_BGR24, flags);
    if (c == nullptr) {
        throw Failure("cannot convert the video's pictures for the page");
    }
    int* inv_table = nullptr;
    int* table = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(c, &inv_table, &src_range, &table, &dst_range, &brightness,
                                 &contrast, &saturation) >= 0) {
        const int space =
            picture->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : picture->colorspace;
        sws_setColorspaceDetails(c, sws_getCoefficients(space),
                                 picture->color_range == AVCOL_RANGE_JPEG, table, dst_range,
                                 brightness, contrast, saturation);
    }
    cv::Mat bgr(height, width, CV_8UC3);
    uint8_t* data[4] = {bgr.data, nullptr, nullptr, nullptr};
    int lines[4] = {static_cast<int>(bgr.step), 0, 0, 0};
    sws_scale(c, picture->data, picture->linesize, 0, picture->height, data, lines);
    return bgr;
}

std::string encode(const cv::Mat& bgr, const std::string& ext, const std::vector<int>& params)
{
    std::vector<unsigned char> bytes;
    if (!cv::imencode(ext, bgr, bytes, params)) {
        throw Failure("cannot encode a picture for the page");
    }
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

VideoMedia::VideoMedia(const std::string& input, const ReadOptions& options, std::string table_path,
                       size_t frame_cache_bytes, size_t jpeg_cache)
    : input_(input), table_path_(std::move(table_path)), options_(options),
      reader_(std::make_unique<RandomAccessReader>(input, options, frame_cache_bytes)),
      jpeg_cache_(jpeg_cache)
{
    const VideoFormat& f = reader_->format();
    facts_.name = std::filesystem::path(input).filename().string();
    facts_.width = f.width;
    facts_.height = f.height;
    facts_.frames = f.frames;
    facts_.rate_num = f.rate.num;
    facts_.rate_den = f.rate.den;
    facts_.by_time = options.numbering == Numbering::time;
    preview_ = std::make_unique<FramePreview>(reader_->first_picture(), f.frames);
}

VideoMedia::~VideoMedia() = default;

const std::vector<std::string>& VideoMedia::notes() const { return reader_->notes(); }

std::string VideoMedia::frame_jpeg(int n)
{
    {
        const std::lock_guard<std::mutex> lock(jpeg_mutex_);
        for (auto it = jpegs_.begin(); it != jpegs_.end(); ++it) {
            if (it->first == n) {
                jpegs_.splice(jpegs_.end(), jpegs_, it);
                return jpegs_.back().second;
            }
        }
    }
    FramePtr picture;
    {
        const std::lock_guard<std::mutex> lock(reader_mutex_);
        picture = reader_->frame(n);
    }
    thread_local SwsPtr scaler;
    const std::string jpeg =
        encode(to_bgr(picture.get(), scaler, facts_.width, facts_.height, SWS_BICUBIC), ".jpg",
               {cv::IMWRITE_JPEG_QUALITY, 90});
    const std::lock_guard<std::mutex> lock(jpeg_mutex_);
    jpegs_.emplace_back(n, jpeg);
    if (jpegs_.size() > jpeg_cache_) {
        jpegs_.pop_front();
    }
    return jpeg;
}

std::string VideoMedia::preview_png(int n, const Table& table)
{
    std::unique_lock<std::mutex> plugin(plugin_mutex_, std::try_to_lock);
    if (!plugin.owns_lock()) {
        throw Busy("the preview waits while the video is rendered");
    }
    FramePtr picture;
    {
        const std::lock_guard<std::mutex> lock(reader_mutex_);
        picture = reader_->frame(n);
    }
    const FramePtr saved = preview_->frame(table, n, picture.get());
    thread_local SwsPtr scaler;
    return encode(to_bgr(saved.get(), scaler, facts_.width, facts_.height, SWS_BICUBIC), ".png",
                  {cv::IMWRITE_PNG_COMPRESSION, 1});
}

TrackedStretch VideoMedia::track(const TrackWork& work, const Report& report)
{
    // A reader of its own, so that the page's frames keep coming meanwhile.
    RandomAccessReader frames(input_, options_, size_t{64} << 20);
    const ReadStretch read = [&](int first, int last, cv::Size size,
                                 const std::function<void(int, const cv::Mat&)>& each) {
        SwsPtr scaler;
        for (int n = first; n <= last; n++) {
            const FramePtr picture = frames.frame(n);
            // As vlptv track reads them: area averaging, swscale's default matrix.
            SwsContext* c = cached_scaler(scaler, picture->width, picture->height,
                                          static_cast<AVPixelFormat>(picture->format), size.width,
                                          size.height, AV_PIX_FMT_BGR24, SWS_AREA);
            if (c == nullptr) {
                throw Failure("cannot convert the pictures of " + input_);
            }
            cv::Mat bgr(size, CV_8UC3);
            uint8_t* data[4] = {bgr.data, nullptr, nullptr, nullptr};
            int lines[4] = {static_cast<int>(bgr.step), 0, 0, 0};
            sws_scale(c, picture->data, picture->linesize, 0, picture->height, data, lines);
            each(n, bgr);
        }
    };
    return track_stretch(work, cv::Size(facts_.width, facts_.height), read, report);
}

std::string VideoMedia::output_path(const std::string& name) const
{
    return (std::filesystem::path(input_).parent_path() / name).string();
}

bool VideoMedia::output_exists(const std::string& output)
{
    std::error_code error;
    return std::filesystem::exists(output_path(output), error);
}

std::string VideoMedia::render(const RenderWork& work, const Report& report)
{
    const std::string output = output_path(work.output);
    std::error_code error;
    for (const std::string& own : {table_path_, input_}) {
        if (std::filesystem::exists(output, error) &&
            std::filesystem::equivalent(output, own, error)) {
            throw Failure("cannot write " + output + ": it is the " +
                          (own == input_ ? "input video" : "table"));
        }
    }
    const std::lock_guard<std::mutex> plugin(plugin_mutex_);
    RenderRequest request;
    request.regions = table_path_;
    request.input = input_;
    request.output = output;
    request.lossless = work.lossless;
    request.overwrite = work.overwrite;
    request.read = options_;
    observe_progress(report);
    try {
        tools::render(request);
    } catch (...) {
        observe_progress({});
        throw;
    }
    observe_progress({});
    return "wrote " + output;
}

} // namespace tools::edit
