#include "tools/track/summary.h"

#include <cstdio>
#include <sstream>

#include "tools/common/frame_runs.h"
#include "tools/tables/limits.h"

namespace tools::tracking {

namespace {

// "12.5 %"
std::string percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100 * share);
    return text;
}

} // namespace

namespace {

// Runs of consecutive frames with the same non-empty description.
std::vector<FrameRun> runs_of(int first, const std::vector<std::string>& what)
{
    std::vector<FrameRun> runs;
    for (size_t i = 0; i < what.size(); i++) {
        const int n = first + static_cast<int>(i);
        if (what[i].empty()) {
            continue;
        }
        if (!runs.empty() && runs.back().last == n - 1 && runs.back().what == what[i]) {
            runs.back().last = n;
        } else {
            runs.push_back(FrameRun{n, n, what[i]});
        }
    }
    return runs;
}

} // namespace

std::vector<FrameRun> flagged_runs(const EngineResult& result, int first)
{
    std::vector<std::string> what;
    for (const FrameResult& r : result.frames) {
        what.push_back(flag_names(r.flags));
    }
    return runs_of(first, what);
}

std::vector<FrameRun> limit_runs(const EngineResult& result, int first, const Table& table,
                                 cv::Size picture)
{
    std::vector<std::string> what;
    for (size_t i = 0; i < result.frames.size(); i++) {
        const int n = first + static_cast<int>(i);
        std::string text;
        if (result.frames[i].reached && n < static_cast<int>(table.size())) {
            text = overreach_text(
                overreach(table[static_cast<size_t>(n)], picture.width, picture.height));
        }
        what.push_back(text);
    }
    return runs_of(first, what);
}

MaskShare mask_share(const EngineResult& result, int first, const Table& table, cv::Size picture)
{
    MaskShare m;
    const double area = static_cast<double>(picture.area());
    int counted = 0;
    for (size_t i = 0; i < result.frames.size(); i++) {
        const int n = first + static_cast<int>(i);
        if (!result.frames[i].reached || n >= static_cast<int>(table.size()) || area <= 0) {
            continue;
        }
        const REGION& e = table[static_cast<size_t>(n)];
        const cv::Rect box =
            cv::Rect(e.x, e.y, e.width, e.height) & cv::Rect(0, 0, picture.width, picture.height);
        const double share = box.area() / area;
        m.mean += share;
        counted++;
        if (share > m.most) {
            m.most = share;
            m.most_frame = n;
        }
    }
    if (counted > 0) {
        m.mean /= counted;
    }
    return m;
}

std::string summary_text(const Summary& s, const EngineResult& result, const Table& table)
{
    std::ostringstream out;
    int tracked = 0, keys = 0, unreached = 0;
    for (const FrameResult& r : result.frames) {
        if (!r.reached) {
            unreached++;
        } else if (r.keyframe) {
            keys++;
        } else {
            tracked++;
        }
    }
    out << "tracked " << s.input << " (" << s.picture.width << "x" << s.picture.height
        << "), frames " << s.first << "-" << s.last << ", tracker at " << s.tracker.width << "x"
        << s.tracker.height << "\n";
    out << "keyframes: " << s.keyframes;
    if (s.left_out > 0) {
        out << " (" << s.left_out << " outside frames " << s.first << "-" << s.last << " left out)";
    }
    if (s.faces) {
        out << (s.detections > 0 ? ", tracks started from faces: " + std::to_string(s.detections)
                                 : std::string(", no face found"));
    }
    out << "\n";
    out << "wrote " << s.output << ": " << tracked + keys << " frames (" << keys << " keyframes, "
        << tracked << " tracked), " << unreached << " not reached; other "
        << "entries " << (s.base.empty() ? "zero" : "from " + s.base) << "\n";
    if (tracked + keys > 0) {
        const MaskShare m = mask_share(result, s.first, table, s.picture);
        out << "mask: " << percent(m.mean) << " of the picture on average, " << percent(m.most)
            << " at most (frame " << m.most_frame << ")\n";
    }
    const std::vector<FrameRun> flagged = flagged_runs(result, s.first);
    int flagged_frames = 0;
    for (const FrameResult& r : result.frames) {
        flagged_frames += r.flags != 0 ? 1 : 0;
    }
    out << "flagged frames: ";
    if (flagged.empty()) {
        out << "none\n";
    } else {
        out << flagged_frames << " of " << result.frames.size() << ", worth a look:\n";
    }
    for (const FrameRun& run : flagged) {
        out << "  " << frame_run(run.first, run.last) << ": " << run.what << "\n";
    }
    const std::vector<FrameRun> limits = limit_runs(result, s.first, table, s.picture);
    if (!limits.empty()) {
        out << "frames past the plug-in's limits (" << reach_text << "):\n";
        for (const FrameRun& run : limits) {
            out << "  " << frame_run(run.first, run.last) << ": " << run.what << "\n";
        }
    }
    if (!s.review.empty()) {
        out << "review: " << s.review << "\n";
    }
    return out.str();
}

} // namespace tools::tracking
