/*
 * Turns an engine result into the text the user reads after tracking. Each frame gets a
 * description (its flag names and, unless whole is set, how far its entry reaches past what is
 * hidden), and runs_of folds equal descriptions on consecutive frames into runs. The summary then
 * ranks those runs by length times a severity weight, while the flags file lists them in frame
 * order. A frame's number is always first plus its index in result.frames, and a table entry is
 * read only for a reached frame whose number lies inside the table. summary_text assembles the
 * whole report and delegates the per-frame lines to frames_lines.
 */
#include "tools/track/summary.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tools/common/frame_runs.h"
#include "tools/tables/limits.h"

namespace tools::tracking {

// share is a fraction, so 0.125 prints as "12.5 %"; snprintf never writes past the 32 bytes of
// text.
std::string percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100 * share);
    return text;
}

namespace {

// Runs of consecutive frames with the same non-empty description.
std::vector<FrameRun> runs_of(int first, const std::vector<std::string>& what)
{
    std::vector<FrameRun> runs;
    // Frame numbers come from first plus the index: with first 10 and what {"lost", "lost", "",
    // "lost"}, the result is 10-11 "lost" and 13-13 "lost".
    for (size_t i = 0; i < what.size(); i++) {
        const int n = first + static_cast<int>(i);
        // An empty description belongs to no run, and the gap it leaves keeps the runs on either
        // side apart.
        if (what[i].empty()) {
            continue;
        }
        // A run is extended only when this frame directly follows its last one and says exactly
        // the same thing; any change in text starts a new run.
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
        // Unreached frames and frames beyond the table keep an empty text, so they never appear in
        // a limit run.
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
        // Skipped frames are left out of the mean. When nothing is counted, mean, most and
        // most_frame all stay 0.
        if (!result.frames[i].reached || n >= static_cast<int>(table.size()) || area <= 0) {
            continue;
        }
        const REGION& e = table[static_cast<size_t>(n)];
        // The box is clipped to the picture, so only its visible part counts: a box at 1800,0 of
        // 200x100 in a 1920x1080 picture counts 120x100 = 12000 pixels, about 0.58 %.
        const cv::Rect box =
            cv::Rect(e.x, e.y, e.width, e.height) & cv::Rect(0, 0, picture.width, picture.height);
        const double share = box.area() / area;
        m.mean += share;
        counted++;
        // The comparison is strict, so among equal shares the earliest frame is the one reported.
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

std::vector<FrameRun> runs_to_look_at(const EngineResult& result, int first, const Table& table,
                                      cv::Size picture, bool whole)
{
    std::vector<std::string> what;
    for (size_t i = 0; i < result.frames.size(); i++) {
        const FrameResult& r = result.frames[i];
        const int n = first + static_cast<int>(i);
        std::string text = flag_names(r.flags);
        // With whole, the reach text is left out, and only the flags describe the frame.
        if (r.reached && n < static_cast<int>(table.size()) && !whole) {
            const std::string past = overreach_text(
                overreach(table[static_cast<size_t>(n)], picture.width, picture.height));
            if (!past.empty()) {
                // The reach is appended to the flag names with ", " between them, so a frame that
                // is both flagged and past the reach forms a single run.
                text += (text.empty() ? "" : ", ") + past;
            }
        }
        what.push_back(text);
    }
    return runs_of(first, what);
}

namespace {

// Matching is by case-sensitive substring. The first list is checked first, so a text that holds
// both "lost" and "disagree" weighs 3, and a text matching neither list weighs 1.
int weight(const std::string& what)
{
    for (const char* worst :
         {"lost", "not reached", "other object", "outside the box", "over half", "past "}) {
        if (what.find(worst) != std::string::npos) {
            return 3;
        }
    }
    for (const char* bad : {"looks different", "disagree"}) {
        if (what.find(bad) != std::string::npos) {
            return 2;
        }
    }
    return 1;
}

} // namespace

std::vector<FrameRun> worst_first(std::vector<FrameRun> runs)
{
    // The score is the frame count times the weight: a 19-frame "lost" run (12-30) scores 57,
    // while a 25-frame "disagree" run scores 50 and therefore comes after it.
    const auto score = [](const FrameRun& r) { return (r.last - r.first + 1) * weight(r.what); };
    // stable_sort keeps equal scores in the order they came in, which is frame order when the runs
    // come from runs_of.
    std::stable_sort(runs.begin(), runs.end(),
                     [&](const FrameRun& a, const FrameRun& b) { return score(a) > score(b); });
    return runs;
}

std::string flags_file_text(const std::vector<FrameRun>& runs)
{
    // The input is copied and re-sorted by first frame, so the ranked order from worst_first does
    // not matter here.
    std::vector<FrameRun> ordered = runs;
    std::sort(ordered.begin(), ordered.end(),
              [](const FrameRun& a, const FrameRun& b) { return a.first < b.first; });
    std::string text;
    for (const FrameRun& run : ordered) {
        text += frame_run(run.first, run.last) + ": " + run.what + "\n";
    }
    return text;
}

FrameCounts frame_counts(const EngineResult& result)
{
    FrameCounts c;
    for (const FrameResult& r : result.frames) {
        if (!r.reached) {
            c.unreached++;
        } else if (r.keyframe) {
            c.keys++;
        } else {
            c.tracked++;
        }
    }
    return c;
}

bool frames_lines(std::ostream& out, const std::string& indent, const Summary& s,
                  const EngineResult& result, const Table& table, int first, cv::Size picture)
{
    const FrameCounts counts = frame_counts(result);
    // The mask line appears only when at least one frame was written from a keyframe or by
    // tracking; otherwise every share would be 0.
    if (counts.keys + counts.tracked > 0) {
        const MaskShare m = mask_share(result, first, table, picture);
        out << indent << "mask: " << percent(m.mean) << " of the picture on average, "
            << percent(m.most) << " at most (frame " << m.most_frame << ")\n";
    }
    const std::vector<FrameRun> runs =
        worst_first(runs_to_look_at(result, first, table, picture, s.whole));
    // The frame total counts every run, including those the listing below leaves out.
    int flagged_frames = 0;
    for (const FrameRun& run : runs) {
        flagged_frames += run.last - run.first + 1;
    }
    out << indent << "flagged frames: ";
    if (runs.empty()) {
        out << "none\n";
    } else {
        out << flagged_frames << " of " << result.frames.size()
            << ", worth a look (the longest and worst first):\n";
    }
    // A negative most_runs is clamped to 0, so then every run goes to the closing "and N shorter
    // runs" line.
    const size_t shown = std::min(runs.size(), static_cast<size_t>(std::max(0, s.most_runs)));
    bool reach = false;
    for (size_t i = 0; i < runs.size(); i++) {
        // Reach is looked for in every run, shown or not, so the note in summary_text appears even
        // when the run that reaches past is not listed.
        reach = reach || runs[i].what.find("past ") != std::string::npos;
        if (i < shown) {
            out << indent << "  " << frame_run(runs[i].first, runs[i].last) << ": " << runs[i].what
                << "\n";
        }
    }
    if (shown < runs.size()) {
        // rest is the number of frames in the runs that were not listed.
        int rest = 0;
        for (size_t i = shown; i < runs.size(); i++) {
            rest += runs[i].last - runs[i].first + 1;
        }
        out << indent << "  and " << runs.size() - shown << " shorter runs (" << rest
            << " frames): "
            << (s.flags_file_written ? "every run is in " + s.flags_file
                                     : s.flags_file + " exists and was left as it is")
            << "\n";
    }
    return reach;
}

std::string summary_text(const Summary& s, const EngineResult& result, const Table& table)
{
    std::ostringstream out;
    const FrameCounts counts = frame_counts(result);
    out << "tracked " << s.input << " (" << s.picture.width << "x" << s.picture.height
        << "), frames " << s.first << "-" << s.last << ", tracker at " << s.tracker.width << "x"
        << s.tracker.height << "\n";
    out << "keyframes: " << s.keyframes;
    // left_out counts keyframes that lay outside first-last and were dropped.
    if (s.left_out > 0) {
        out << " (" << s.left_out << " outside frames " << s.first << "-" << s.last << " left out)";
    }
    if (s.faces) {
        out << (s.detections > 0 ? ", tracks started from faces: " + std::to_string(s.detections)
                                 : std::string(", no face found"));
    }
    out << "\n";
    out << "wrote " << s.output << ": " << counts.keys + counts.tracked << " frames ("
        << counts.keys << " keyframes, " << counts.tracked << " tracked), " << counts.unreached
        << " not reached; other "
        << "entries " << (s.base.empty() ? "zero" : "from " + s.base) << "\n";
    for (const std::string& holds : s.stretches) {
        out << holds << "\n";
    }
    // The top-level summary uses no indent; the true result decides whether the note on "past"
    // follows.
    const bool reach = frames_lines(out, "", s, result, table, s.first, s.picture);
    if (reach) {
        out << "\"past\": the object is left visible there; " << reach_text << whole_hint << "\n";
    }
    if (!s.review.empty()) {
        out << "review: " << s.review << "\n";
    }
    return out.str();
}

} // namespace tools::tracking
