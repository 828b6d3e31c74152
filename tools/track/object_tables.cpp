#include "tools/track/object_tables.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tools/common/frame_runs.h"
#include "tools/tables/limits.h"

namespace tools::tracking {

namespace {

std::string two_places(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The table's lines; true when an entry reaches past what the plug-in hides.
bool table_lines(std::ostringstream& out, const ObjectTable& t, const ObjectsSummary& s)
{
    int tracked = 0, keys = 0, unreached = 0;
    for (const FrameResult& r : t.result.frames) {
        unreached += r.reached ? 0 : 1;
        keys += r.reached && r.keyframe ? 1 : 0;
        tracked += r.reached && !r.keyframe ? 1 : 0;
    }
    const bool numbered = !t.name.empty() && t.name[0] >= '0' && t.name[0] <= '9';
    const std::string what = t.name.empty() ? "the object keyed without a name"
                             : numbered     ? "person " + t.name
                                            : "object " + t.name;
    out << "wrote " << t.output << " (" << what << "): " << tracked + keys << " frames (" << keys
        << " keyframes, " << tracked << " tracked), " << unreached << " not reached; other "
        << "entries " << (s.base.empty() ? "zero" : "from " + s.base) << "\n";
    if (tracked + keys > 0) {
        const MaskShare m = mask_share(t.result, s.first, t.table, s.picture);
        out << "  mask: " << percent(m.mean) << " of the picture on average, " << percent(m.most)
            << " at most (frame " << m.most_frame << ")\n";
    }
    const std::vector<FrameRun> runs =
        worst_first(runs_to_look_at(t.result, s.first, t.table, s.picture));
    int flagged = 0;
    for (const FrameRun& run : runs) {
        flagged += run.last - run.first + 1;
    }
    out << "  flagged frames: ";
    if (runs.empty()) {
        out << "none\n";
    } else {
        out << flagged << " of " << t.result.frames.size()
            << ", worth a look (the longest and worst first):\n";
    }
    const size_t shown =
        std::min(runs.size(), static_cast<size_t>(std::max(0, t.summary.most_runs)));
    for (size_t i = 0; i < shown; i++) {
        out << "    " << frame_run(runs[i].first, runs[i].last) << ": " << runs[i].what << "\n";
    }
    if (shown < runs.size()) {
        out << "    and " << runs.size() - shown << " shorter runs: "
            << (t.summary.flags_file_written
                    ? "every run is in " + t.summary.flags_file
                    : t.summary.flags_file + " exists and was left as it is")
            << "\n";
    }
    out << t.story;
    if (!t.review.empty()) {
        out << "  review: " << t.review << "\n";
    }
    return std::any_of(runs.begin(), runs.end(), [](const FrameRun& run) {
        return run.what.find("past ") != std::string::npos;
    });
}

} // namespace

std::string person_story(const Person& person, const std::vector<std::string>& outputs,
                         double same_looks)
{
    std::ostringstream out;
    const std::string bar = ", alike up to " + two_places(same_looks);
    if (person.unlike >= 0 && static_cast<size_t>(person.unlike) < outputs.size()) {
        out << "  first seen at frame " << person.first_seen << ": a new table, looks different"
            << " from the person of " << outputs[static_cast<size_t>(person.unlike)]
            << " (distance " << two_places(person.unlike_distance) << bar << ")\n";
    }
    for (const Return& r : person.returns) {
        out << "  the face found again at frame " << r.frame
            << " is this person's: the same table (looks alike: distance " << two_places(r.distance)
            << bar << ")\n";
    }
    return out.str();
}

std::string objects_summary_text(const ObjectsSummary& s, const std::vector<ObjectTable>& tables)
{
    std::ostringstream out;
    out << "tracked " << s.input << " (" << s.picture.width << "x" << s.picture.height
        << "), frames " << s.first << "-" << s.last << ", tracker at " << s.tracker.width << "x"
        << s.tracker.height << "\n";
    if (s.faces) {
        out << "faces: looked for on " << s.scanned << " frames (every " << s.detect_every
            << (s.detect_every == 2   ? "nd"
                : s.detect_every == 3 ? "rd"
                                      : "th")
            << " frame, the keyframes and the last), found on " << s.scans_with_faces
            << "; tables: " << tables.size() << "\n";
    }
    bool reach = false;
    for (const ObjectTable& t : tables) {
        reach = table_lines(out, t, s) || reach;
    }
    if (reach) {
        out << "\"past\": the object is left visible there; " << reach_text << "\n";
    }
    for (const Untrusted& u : s.untrusted) {
        out << "no table for a face found on frames " << frame_run(u.first, u.last) << " only ("
            << u.faces << " of the frames looked at; a table needs " << s.least_faces
            << "): give --key NAME:N:X,Y,W,H on it to track it\n";
    }
    if (!s.left_alone.empty()) {
        out << "left as they were, not written by this run (from an earlier one):";
        for (const std::string& f : s.left_alone) {
            out << " " << f;
        }
        out << "\n";
    }
    return out.str();
}

} // namespace tools::tracking
