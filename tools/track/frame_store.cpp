/*
 * Holds a range of frames for the trackers and finds shot cuts as they arrive. The reader's thread
 * calls add, which measures each frame against the one or two before, stores it, wakes waiters and
 * then spills the oldest frames to a temporary file until the window fits the budget. Any thread
 * may call frame, change or cut_before; each blocks in wait_for until the frame has arrived, an
 * error was reported by fail, or cancel was called. All shared state is guarded by mutex_ and
 * signalled through arrived_.
 */
#include "tools/track/frame_store.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

#include "tools/common/failure.h"

namespace tools::tracking {

namespace {

// A small HSV histogram of the whole picture, normalised to sum 1.
cv::Mat colour_histogram(const cv::Mat& bgr)
{
    cv::Mat small, hsv, histogram;
    // 16 hue bins by 4 saturation by 4 value gives 256 bins, computed on a 160x90 copy so that
    // every video size costs the same.
    cv::resize(bgr, small, cv::Size(160, 90), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, hsv, cv::COLOR_BGR2HSV);
    const int channels[] = {0, 1, 2};
    const int bins[] = {16, 4, 4};
    const float hue[] = {0, 180}, sat[] = {0, 256}, val[] = {0, 256};
    const float* ranges[] = {hue, sat, val};
    cv::calcHist(&hsv, 1, channels, cv::Mat(), histogram, 3, bins, ranges);
    // calcHist counts pixels; dividing by the 14400 pixels of the copy makes the bins sum to 1.
    histogram /= static_cast<double>(small.total());
    return histogram;
}

// A small grey picture of the whole frame, for the change from frame to frame.
cv::Mat grey_thumbnail(const cv::Mat& bgr)
{
    cv::Mat grey, small;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::resize(grey, small, cv::Size(64, 36), 0, 0, cv::INTER_AREA);
    return small;
}

// The mean absolute difference of two thumbnails, 0 to 255.
double thumbnail_change(const cv::Mat& a, const cv::Mat& b)
{
    // The L1 norm sums absolute differences over the 64x36 = 2304 pixels; dividing by that count
    // gives the mean per pixel.
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total());
}

} // namespace

cv::Size tracker_size_for(cv::Size video, int long_side)
{
    // A 1920x1080 video with long side 640 gets scale 1/3; 1080 becomes lround(180) * 2 = 360,
    // giving 640x360. The min with 1.0 keeps smaller videos at their own size, and each side is at
    // least 2.
    const double scale =
        std::min(1.0, static_cast<double>(long_side) / std::max(video.width, video.height));
    const auto side = [&](int v) {
        return std::max(2, static_cast<int>(std::lround(v * scale / 2)) * 2);
    };
    return cv::Size(side(video.width), side(video.height));
}

FrameStore::FrameStore(cv::Size video, cv::Size tracker, int first, int last, size_t memory_budget)
    : video_(video), tracker_(tracker), first_(first), last_(last), budget_(memory_budget),
      frame_bytes_(static_cast<size_t>(tracker.width) * tracker.height * 3)
{
    if (last < first || tracker.width <= 0 || tracker.height <= 0) {
        throw std::invalid_argument("FrameStore: empty range or size");
    }
    const size_t n = static_cast<size_t>(last - first + 1);
    held_.resize(n);
    change_.resize(n, 0.0);
    leap_.resize(n, 0.0);
    colour_.resize(n, 0.0);
    // -1 marks a frame that has not gone to the temporary file.
    spill_offset_.resize(n, -1);
}

FrameStore::~FrameStore()
{
    if (spill_ != nullptr) {
        std::fclose(spill_);
    }
}

void FrameStore::add(const cv::Mat& bgr)
{
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            throw Cancelled{};
        }
        // count_ already at last - first + 1 means every frame of the range has arrived.
        if (count_ > last_ - first_) {
            throw std::logic_error("FrameStore: more frames than the range holds");
        }
    }
    if (bgr.size() != tracker_ || bgr.type() != CV_8UC3) {
        throw std::invalid_argument("FrameStore: frame of the wrong size or type");
    }
    const size_t i = static_cast<size_t>(count_); // only the reader's thread changes count_
    cv::Mat histogram = colour_histogram(bgr);
    cv::Mat thumbnail = grey_thumbnail(bgr);
    double colour = 0.0, change = 0.0, leap = 0.0;
    // The first frame has no predecessor, so its change and colour stay 0; leap also needs the
    // frame two before.
    if (!previous_histogram_.empty()) {
        colour = cv::compareHist(previous_histogram_, histogram, cv::HISTCMP_BHATTACHARYYA);
        change = thumbnail_change(thumbnails_[0], thumbnail);
    }
    if (!thumbnails_[1].empty()) {
        leap = thumbnail_change(thumbnails_[1], thumbnail);
    }
    previous_histogram_ = histogram;
    // The older thumbnail must take the previous one before the newest replaces it.
    thumbnails_[1] = thumbnails_[0];
    thumbnails_[0] = thumbnail;
    {
        std::lock_guard lock(mutex_);
        // The clone gives the store its own pixels, independent of the reader's buffer.
        held_[i] = bgr.clone();
        window_.push_back(i);
        change_[i] = change;
        leap_[i] = leap;
        colour_[i] = colour;
        count_++;
    }
    // Waiters are woken before spilling, so a frame can be read while older frames are written
    // out.
    arrived_.notify_all();
    spill_oldest();
}

void FrameStore::spill_oldest()
{
    while (true) {
        size_t oldest;
        cv::Mat picture;
        {
            std::lock_guard lock(mutex_);
            // At least one frame always stays in memory. With the default 64 MiB and 640x360
            // frames of 691200 bytes, 97 frames fit (67046400 bytes), so the 98th pushes out the
            // oldest.
            if (window_.size() <= 1 || window_.size() * frame_bytes_ <= budget_) {
                return;
            }
            oldest = window_.front();
            // Copying the Mat keeps a reference to the pixels, so they survive the lock's release
            // and a reader's own copy stays valid.
            picture = held_[oldest];
        }
        if (spill_ == nullptr) {
            spill_ = std::tmpfile();
            if (spill_ == nullptr) {
                throw Failure("cannot keep the frames: no temporary file");
            }
        }
        // pwrite needs the pixels as one contiguous run of bytes.
        const cv::Mat packed = picture.isContinuous() ? picture : picture.clone();
        // Frames spill oldest first, so the k-th frame spilled sits at k frame sizes into the
        // file.
        const long long offset =
            static_cast<long long>(spilled_) * static_cast<long long>(frame_bytes_);
        size_t written = 0;
        while (written < frame_bytes_) {
            const ssize_t w = pwrite(fileno(spill_), packed.data + written, frame_bytes_ - written,
                                     static_cast<off_t>(offset + static_cast<long long>(written)));
            if (w <= 0) {
                throw Failure("cannot keep the frames: the temporary file cannot be written");
            }
            written += static_cast<size_t>(w);
        }
        spilled_++;
        // Those reading the frame now keep their own reference to its pixels.
        std::lock_guard lock(mutex_);
        spill_offset_[oldest] = offset;
        held_[oldest] = cv::Mat();
        window_.pop_front();
    }
}

int FrameStore::frames_in_memory() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(window_.size());
}

void FrameStore::fail(std::exception_ptr error)
{
    {
        std::lock_guard lock(mutex_);
        if (!error_) {
            error_ = std::move(error);
        }
    }
    arrived_.notify_all();
}

void FrameStore::cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    arrived_.notify_all();
}

void FrameStore::wait_for(int n) const
{
    if (n < first_ || n > last_) {
        throw std::out_of_range("FrameStore: frame " + std::to_string(n) + " outside " +
                                std::to_string(first_) + "-" + std::to_string(last_));
    }
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return count_ > n - first_ || error_ || cancelled_; });
    // An arrived frame is handed out even after an error or cancellation.
    if (count_ > n - first_) {
        return;
    }
    if (error_) {
        std::rethrow_exception(error_);
    }
    throw Failure("stopped before frame " + std::to_string(n) + " was read");
}

void FrameStore::wait_all() const { wait_for(last_); }

cv::Mat FrameStore::frame(int n) const
{
    wait_for(n);
    const size_t i = static_cast<size_t>(n - first_);
    long long offset;
    {
        std::lock_guard lock(mutex_);
        // The returned Mat shares the held pixels; spilling later only drops the store's
        // reference.
        if (!held_[i].empty()) {
            return held_[i];
        }
        offset = spill_offset_[i];
    }
    cv::Mat image(tracker_, CV_8UC3);
    size_t got = 0;
    while (got < frame_bytes_) {
        const ssize_t r = pread(fileno(spill_), image.data + got, frame_bytes_ - got,
                                static_cast<off_t>(offset + static_cast<long long>(got)));
        if (r <= 0) {
            throw Failure("cannot read back frame " + std::to_string(n) +
                          " from the temporary file");
        }
        got += static_cast<size_t>(r);
    }
    return image;
}

double FrameStore::change(int n) const
{
    wait_for(n);
    std::lock_guard lock(mutex_);
    return change_[static_cast<size_t>(n - first_)];
}

bool FrameStore::cut_at(size_t i) const
{
    if (i == 0) {
        return false;
    }
    // A wholesale colour change marks a cut whatever the grey change.
    if (colour_[i] > colour_cut_threshold) {
        return true;
    }
    const double jump = change_[i];
    if (jump < cut_jump) {
        return false;
    }
    // The frame after the jump is as unlike the frame before it: the shot does not come back.
    if (i + 1 < change_.size() && leap_[i + 1] < jump / 2) {
        return false;
    }
    // The level of change around it: the median of its neighbours' changes.
    std::vector<double> around;
    const size_t reach = static_cast<size_t>(cut_reach);
    // j starts at 1 at least because change_[0] is always 0 and would pull the median down.
    for (size_t j = i > reach ? i - reach : 1; j <= std::min(i + reach, change_.size() - 1); j++) {
        if (j != i) {
            around.push_back(change_[j]);
        }
    }
    // Only with no neighbours at all, as for i = 1 in a range of two frames, does the jump alone
    // decide.
    if (around.empty()) {
        return true;
    }
    std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 2),
                     around.end());
    // With 24 neighbours the median is around[12]; a jump of 40 over a median of 8 meets 4 * 8 =
    // 32 and is a cut.
    return jump >= cut_ratio * around[around.size() / 2];
}

bool FrameStore::cut_before(int n) const
{
    if (n <= first_) {
        return false;
    }
    // cut_at reads leap_ of the next frame and changes up to cut_reach frames ahead, so those must
    // have arrived.
    wait_for(std::min(last_, n + cut_reach));
    std::lock_guard lock(mutex_);
    return cut_at(static_cast<size_t>(n - first_));
}

Box FrameStore::to_tracker(const Box& b) const
{
    // Each axis is scaled on its own, since rounding the tracker's sides to even numbers can
    // change the aspect slightly.
    const double sx = static_cast<double>(tracker_.width) / video_.width;
    const double sy = static_cast<double>(tracker_.height) / video_.height;
    return Box(b.x * sx, b.y * sy, b.width * sx, b.height * sy);
}

Box FrameStore::to_video(const Box& b) const
{
    const double sx = static_cast<double>(video_.width) / tracker_.width;
    const double sy = static_cast<double>(video_.height) / tracker_.height;
    return Box(b.x * sx, b.y * sy, b.width * sx, b.height * sy);
}

} // namespace tools::tracking
