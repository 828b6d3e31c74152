// The tracking of vlptv edit as the page follows it: its progress moves evenly to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tools/edit/track_adapter.h"

namespace {

// A light square moving 2 pixels a frame over a fixed noise, from one keyframe at the start (the
// first run of a new table): the runs cover each frame once, not twice.
TEST(EditTracking, ProgressMovesEvenlyToTheEnd)
{
    const cv::Size picture(160, 120);
    cv::Mat background(picture, CV_8UC3);
    cv::randu(background, cv::Scalar::all(0), cv::Scalar::all(90));
    const auto frame = [&](int n) {
        cv::Mat f = background.clone();
        cv::rectangle(f, cv::Rect(20 + 2 * n, 40, 24, 24), cv::Scalar(230, 230, 230), cv::FILLED);
        return f;
    };
    tools::edit::TrackWork work;
    work.first = 0;
    work.last = 39;
    work.keyframes = {{0, REGION{20, 40, 24, 24, 8, 1, 3}}};
    const tools::edit::ReadStretch read =
        [&](int first, int last, cv::Size size,
            const std::function<void(int, const cv::Mat&)>& each) {
            for (int n = first; n <= last; n++) {
                cv::Mat scaled;
                cv::resize(frame(n), scaled, size, 0, 0, cv::INTER_AREA);
                each(n, scaled);
            }
        };
    std::vector<double> parts;
    tools::edit::Report report;
    report.progress = [&](int done, int total) {
        parts.push_back(total > 0 ? static_cast<double>(done) / total : 0);
    };
    const tools::edit::TrackedStretch out = tools::edit::track_stretch(work, picture, read, report);
    ASSERT_FALSE(parts.empty());
    EXPECT_TRUE(std::is_sorted(parts.begin(), parts.end()));
    EXPECT_GE(*std::max_element(parts.begin(), parts.end()), 0.9)
        << "the bar stands still short of the end";
    EXPECT_LE(*std::max_element(parts.begin(), parts.end()), 1.0);
    EXPECT_EQ(out.entries.size(), 39u) << "every frame but the keyframe reached";
}

} // namespace
