/*
 * Serves the editor's page from a real video. Frame pictures come through reader_, guarded by
 * reader_mutex_, and are kept as JPEGs in a list under jpeg_mutex_ with the least recently used
 * first. A background thread, fed by frame_jpeg through ahead_ and the condition variable, makes
 * the next frames ready. Previews and renders share the plug-in under plugin_mutex_, a render
 * raising rendering_ so previews are refused meanwhile. Tracking reads through a second reader of
 * its own.
 */
#include "tools/edit/video_media.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "tools/common/failure.h"
#include "tools/common/messages.h"
#include "tools/common/progress.h"
#include "tools/edit/track_adapter.h"
#include "tools/rendering/frame_preview.h"
#include "tools/rendering/render.h"
#include "tools/video/frames.h"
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
        // An unspecified colour space falls back to swscale's default coefficients, and the source
        // counts as full range only when tagged JPEG range. The destination's table, range and
        // adjustments stay as they were.
        const int space =
            picture->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : picture->colorspace;
        sws_setColorspaceDetails(c, sws_getCoefficients(space),
                                 picture->color_range == AVCOL_RANGE_JPEG, table, dst_range,
                                 brightness, contrast, saturation);
    }
    // swscale's vector code may write past the end of a line: rows of 64-byte multiples and two
    // rows more than the picture, of which the picture is the top-left part.
    const int row_bytes = (width * 3 + 63) / 64 * 64;
    // For a width of 100, a line of 300 bytes is padded to 320.
    cv::Mat rows(height + 2, row_bytes, CV_8UC1);
    uint8_t* data[4] = {rows.data, nullptr, nullptr, nullptr};
    int lines[4] = {static_cast<int>(rows.step), 0, 0, 0};
    sws_scale(c, picture->data, picture->linesize, 0, picture->height, data, lines);
    // Copied out because the header points into rows, whose buffer goes when this function
    // returns.
    return cv::Mat(height, width, CV_8UC3, rows.data, rows.step).clone();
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
    // Started last, once reader_, facts_ and preview_ are in place.
    ahead_thread_ = std::thread([this] { make_ahead(); });
}

VideoMedia::~VideoMedia()
{
    {
        // stopping_ is set under the lock the background thread waits with, so its wait cannot
        // miss it. join then waits for any picture it is still making.
        const std::lock_guard<std::mutex> lock(jpeg_mutex_);
        stopping_ = true;
    }
    ahead_changed_.notify_all();
    ahead_thread_.join();
}

const std::vector<std::string>& VideoMedia::notes() const { return reader_->notes(); }

std::string VideoMedia::kept_jpeg(int n, int width)
{
    const std::lock_guard<std::mutex> lock(jpeg_mutex_);
    for (auto it = jpegs_.rbegin(); it != jpegs_.rend(); ++it) {
        if (it->first == std::make_pair(n, width)) {
            // Moves the hit to the end, so the front holds the least recently used picture, the
            // one make_jpeg drops. next(it).base() is the forward iterator to the same element.
            jpegs_.splice(jpegs_.end(), jpegs_, std::next(it).base());
            return jpegs_.back().second;
        }
    }
    return "";
}

std::string VideoMedia::make_jpeg(int n, int width)
{
    FramePtr picture;
    {
        // The reader is shared by page requests and the background thread, so only decoding takes
        // this lock, while scaling and encoding run outside it.
        const std::lock_guard<std::mutex> lock(reader_mutex_);
        picture = reader_->frame(n);
    }
    // Keeps the aspect ratio, rounded to nearest and at least 1: a 1920x1080 video at width 640
    // gives (1080·640 + 960) / 1920 = 360.
    const int height = std::max(
        1, static_cast<int>((static_cast<long long>(facts_.height) * width + facts_.width / 2) /
                            facts_.width));
    // One scaler per thread, so the background thread and request threads never share a context.
    thread_local SwsPtr scaler;
    std::string jpeg = encode(to_bgr(picture.get(), scaler, width, height, SWS_BICUBIC), ".jpg",
                              {cv::IMWRITE_JPEG_QUALITY, 90});
    const std::lock_guard<std::mutex> lock(jpeg_mutex_);
    jpegs_.emplace_back(std::make_pair(n, width), jpeg);
    // With jpeg_cache_ 0, each picture is dropped as soon as it is added.
    if (jpegs_.size() > jpeg_cache_) {
        jpegs_.pop_front();
    }
    return jpeg;
}

std::string VideoMedia::frame_jpeg(int n, int width)
{
    if (width <= 0 || width > facts_.width) {
        width = facts_.width;
    }
    std::string jpeg = kept_jpeg(n, width);
    if (jpeg.empty()) {
        jpeg = make_jpeg(n, width);
    }
    if (jpeg_cache_ == 0) {
        return jpeg; // nothing made ahead could be kept
    }
    {
        const std::lock_guard<std::mutex> lock(jpeg_mutex_);
        ahead_.clear();
        // The list is replaced, not added to, so frames still waiting for an earlier request are
        // dropped. At frame 10 of a 12-frame video only frame 11 is queued.
        for (int k = 1; k <= ahead && n + k < facts_.frames; k++) {
            ahead_.emplace_back(n + k, width);
        }
    }
    ahead_changed_.notify_all();
    return jpeg;
}

void VideoMedia::make_ahead()
{
    std::unique_lock<std::mutex> lock(jpeg_mutex_);
    while (true) {
        // Clearing making_ and notifying lets wait_ahead see that nothing is in progress.
        making_ = false;
        ahead_changed_.notify_all();
        ahead_changed_.wait(lock, [this] { return stopping_ || !ahead_.empty(); });
        if (stopping_) {
            return;
        }
        const auto [n, width] = ahead_.front();
        ahead_.erase(ahead_.begin());
        making_ = true;
        // The lock is released while making, so requests and new lists go on, and kept_jpeg and
        // make_jpeg can take jpeg_mutex_ themselves. A frame made meanwhile is skipped by the
        // kept_jpeg check.
        lock.unlock();
        try {
            if (kept_jpeg(n, width).empty()) {
                make_jpeg(n, width);
            }
        } catch (const std::exception&) {
            // Asked for by the page, the frame says what is wrong with it.
        }
        lock.lock();
    }
}

void VideoMedia::wait_ahead()
{
    std::unique_lock<std::mutex> lock(jpeg_mutex_);
    ahead_changed_.wait(lock, [this] { return stopping_ || (ahead_.empty() && !making_); });
}

std::string VideoMedia::preview_png(int n, const Table& table)
{
    // A render sets rendering_ before waiting for the plug-in, so a preview is refused at once
    // instead of waiting out the whole render.
    if (rendering_) {
        throw Busy("the preview waits while the video is rendered");
    }
    // Held across decoding and the preview, so one preview at a time uses the plug-in.
    const std::lock_guard<std::mutex> plugin(plugin_mutex_);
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
    if (!track_reader_) {
        // Made on the first tracking with a 64 << 20 byte cache and kept for later ones. It is
        // apart from the page's reader, so tracking takes no reader_mutex_.
        track_reader_ = std::make_unique<RandomAccessReader>(input_, options_, size_t{64} << 20);
    }
    RandomAccessReader& frames = *track_reader_;
    const ReadStretch read = [&](int first, int last, cv::Size size,
                                 const std::function<void(int, const cv::Mat&)>& each) {
        SwsPtr scaler;
        // Rows with room for swscale's overrun past a line's end (see to_bgr); the picture is
        // their top-left part.
        cv::Mat rows(size.height + 2, (size.width * 3 + 63) / 64 * 64, CV_8UC1);
        // bgr is a header over rows, written again for each frame, so every call sees the same
        // buffer holding the next picture.
        const cv::Mat bgr(size, CV_8UC3, rows.data, rows.step);
        for (int n = first; n <= last; n++) {
            const FramePtr picture = frames.frame(n);
            picture_to_tracking_bgr(picture.get(), scaler, size.width, size.height, bgr.data,
                                    static_cast<int>(bgr.step));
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
    // The error_code form gives false on a filesystem error instead of throwing.
    return std::filesystem::exists(output_path(output), error);
}

std::string VideoMedia::render(const RenderWork& work, const Report& report)
{
    const std::string output = output_path(work.output);
    const std::string table = work.table.empty() ? table_path_ : work.table;
    std::error_code error;
    // Refuses an output that is the same file as the table or the input; this is checked only when
    // the output already exists.
    for (const std::string& own : {table, input_}) {
        if (std::filesystem::exists(output, error) &&
            std::filesystem::equivalent(output, own, error)) {
            throw Failure("cannot write " + output + ": it is the " +
                          (own == input_ ? "input video" : "table"));
        }
    }
    // Set before taking the plug-in lock, so previews are refused even while the render waits for
    // one to finish. Rendered clears it on any way out, a throw included.
    rendering_ = true;
    const std::lock_guard<std::mutex> plugin(plugin_mutex_);
    struct Rendered {
        std::atomic<bool>& flag;
        ~Rendered() { flag = false; }
    } rendered{rendering_};
    RenderRequest request;
    request.regions = table;
    request.input = input_;
    request.output = output;
    request.lossless = work.lossless;
    request.overwrite = work.overwrite;
    request.read = options_;
    request.whole = whole_;
    // What render tells the terminal goes to the page too.
    observe_progress([&](int done, int total) { report(done, total); });
    observe_messages(report.tell);
    try {
        tools::render(request);
    } catch (...) {
        // The observers are cleared on failure as on success, so later progress and messages do
        // not go to this request's report.
        observe_progress({});
        observe_messages({});
        throw;
    }
    observe_progress({});
    observe_messages({});
    return "wrote " + output;
}

} // namespace tools::edit
