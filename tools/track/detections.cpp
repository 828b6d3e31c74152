/*
 * Picks the frames to scan for faces, runs the face finder on them in parallel, and describes each
 * face by a hue-saturation histogram that looks_distance compares. scan_frames feeds find_faces,
 * and each Detection carries the looks_of histogram taken on the store's picture before its box is
 * turned into video pixels.
 */
#include "tools/track/detections.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "tools/track/faces.h"
#include "tools/track/schedule.h"

namespace tools::tracking {

std::vector<int> scan_frames(const FrameStore& store, int every, const std::vector<int>& also)
{
    std::vector<int> frames;
    // std::max keeps an every of 0 or less from never advancing; for example, first 0, last 10 and
    // every 4 give 0, 4 and 8, and 10 is added below.
    for (int n = store.first(); n <= store.last(); n += std::max(1, every)) {
        frames.push_back(n);
    }
    frames.push_back(store.last());
    for (const int n : also) {
        if (n >= store.first() && n <= store.last()) {
            frames.push_back(n);
        }
    }
    std::sort(frames.begin(), frames.end());
    // Sorting and then unique drop the last frame or a keyframe that already falls on the every-th
    // grid.
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

std::vector<std::vector<Detection>> find_faces(const FrameStore& store, FaceFinder& finder,
                                               const std::vector<int>& frames, WorkerPool& pool,
                                               std::atomic<bool>& stop,
                                               const std::function<void()>& tick)
{
    std::vector<std::vector<Detection>> found(frames.size());
    std::vector<Task> tasks;
    for (size_t i = 0; i < frames.size(); i++) {
        // Each task writes only its own slot found[i], so the tasks need no lock between them.
        tasks.push_back({frames[i], [&, i] {
                             if (stop) {
                                 throw Stopped{};
                             }
                             const cv::Mat frame = store.frame(frames[i]);
                             for (const Box& face : finder.find_all(frame)) {
                                 found[i].push_back(Detection{
                                     frames[i], store.to_video(face), {}, looks_of(frame, face)});
                             }
                         }});
    }
    run_tasks(pool, std::move(tasks), stop, tick);
    return found;
}

cv::Mat looks_of(const cv::Mat& frame, const Box& box)
{
    // A tenth is dropped on each side: a 100-pixel-wide box at x 50 becomes 80 wide at x 60.
    const Box inner(box.x + box.width / 10, box.y + box.height / 10, box.width * 0.8,
                    box.height * 0.8);
    const cv::Rect r = cv::Rect(inner) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (r.width < 2 || r.height < 2) {
        return {};
    }
    cv::Mat hsv;
    cv::cvtColor(frame(r), hsv, cv::COLOR_BGR2HSV);
    const int channels[] = {0, 1};
    const int bins[] = {16, 8};
    const float hue[] = {0, 180}, saturation[] = {0, 256};
    const float* ranges[] = {hue, saturation};
    cv::Mat histogram;
    cv::calcHist(&hsv, 1, channels, cv::Mat(), histogram, 2, bins, ranges);
    cv::normalize(histogram, histogram, 1, 0, cv::NORM_L1);
    return histogram;
}

double looks_distance(const cv::Mat& a, const cv::Mat& b)
{
    if (a.empty() || b.empty()) {
        return 1;
    }
    return std::clamp(cv::compareHist(a, b, cv::HISTCMP_BHATTACHARYYA), 0.0, 1.0);
}

} // namespace tools::tracking
