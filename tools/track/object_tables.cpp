/*
 * Builds the plain-text report of a several-object track run. objects_summary_text writes a header
 * with the input, sizes and frame range, and a face-scan line when faces were used. It then writes
 * each table's lines through table_lines, followed by one shared "past" note if any table reached
 * past what is hidden. Last come the hint lines for untrusted faces and the list of files left
 * alone. person_story builds the text kept in ObjectTable::story, which table_lines appends after
 * that table's frame lines.
 */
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
    // snprintf truncates rather than overflows if the text ever needed more than 31 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The table's lines; true when an entry reaches past what the plug-in hides.
bool table_lines(std::ostringstream& out, const ObjectTable& t, const ObjectsSummary& s)
{
    const FrameCounts counts = frame_counts(t.result);
    // A name starting with a digit is a person's number: "3" gives "person 3", "car" gives "object
    // car", "" the unnamed object.
    const bool numbered = !t.name.empty() && t.name[0] >= '0' && t.name[0] <= '9';
    const std::string what = t.name.empty() ? "the object keyed without a name"
                             : numbered     ? "person " + t.name
                                            : "object " + t.name;
    // Entry i of the result is frame s.first + i: with s.first 100, entry 5 is frame 105; the list
    // is shown as runs by frame_runs.
    std::vector<int> unreached;
    for (size_t i = 0; i < t.result.frames.size(); i++) {
        if (!t.result.frames[i].reached) {
            unreached.push_back(s.first + static_cast<int>(i));
        }
    }
    // The frame count is keyframes plus tracked frames; the unreached runs appear only when there
    // are some, and an empty base reads "zero".
    out << "wrote " << t.output << " (" << what << "): " << counts.keys + counts.tracked
        << " frames (" << counts.keys << " keyframes, " << counts.tracked << " tracked), "
        << counts.unreached << " not reached"
        << (unreached.empty() ? std::string() : " (frames " + frame_runs(unreached) + ")")
        << "; other entries " << (s.base.empty() ? "zero" : "from " + s.base) << "\n";
    // frames_lines tells whether any entry reaches past the hidden part; the flag is returned so
    // the note is printed once for all tables.
    const bool reach = frames_lines(out, "  ", t.summary, t.result, t.table, s.first, s.picture);
    out << t.story;
    if (!t.review.empty()) {
        out << "  review: " << t.review << "\n";
    }
    return reach;
}

} // namespace

std::string person_story(const Person& person, const std::vector<std::string>& outputs,
                         double same_looks)
{
    std::ostringstream out;
    // Every line ends with the threshold, so each distance can be read against it.
    const std::string bar = ", alike up to " + two_places(same_looks);
    // The comparison line appears only when unlike indexes a real output; the default -1 writes
    // nothing.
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
        // table_lines is written first so it runs for every table; with reach first, || would skip
        // the later tables' lines once one table reached past.
        reach = table_lines(out, t, s) || reach;
    }
    if (reach) {
        out << "\"past\": the object is left visible there; " << reach_text << whole_hint << "\n";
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
