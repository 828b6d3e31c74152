/*
 * Merges several tables into one: merge_tables visits every frame index, frame_found gathers the
 * entries that mask a box, writes the merged entry (none gives a zero entry, one is kept, several
 * are joined), and measures the share of the picture covered by the separate boxes and by the
 * joined box, both clipped to the picture and the plug-in's reach. merge_report groups consecutive
 * frames with the same masking tables into lines, and consecutive frames with the same differing
 * effects into warnings.
 */
#include "tools/tables/merged_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tools/common/frame_runs.h"
#include "tools/tables/limits.h"

namespace tools {
namespace {

struct Rect {
    // long so that position plus size, and products of sides, cannot overflow.
    long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Rect rect_of(const REGION& e) { return {e.x, e.y, long{e.x} + e.width, long{e.y} + e.height}; }

// The part of r the plug-in's rectangle covers in the picture: its end capped at the reach.
Rect on_picture(const Rect& r, PictureSize picture)
{
    // Negative starts clip to 0 and ends take the least of entry, picture and reach: x from -10
    // with width 60 gives 0 to 50.
    return {std::max(r.x0, 0L), std::max(r.y0, 0L),
            std::min({r.x1, long{picture.width}, long{reach_x_end}}),
            std::min({r.y1, long{picture.height}, long{reach_y_end}})};
}

// The area the rectangles cover together, each point once.
long covered_area(const std::vector<Rect>& rects)
{
    // Every distinct edge cuts the plane into cells; repeated edges only make zero-width cells
    // that add nothing.
    std::vector<long> xs, ys;
    for (const Rect& r : rects) {
        if (!r.empty()) {
            xs.insert(xs.end(), {r.x0, r.x1});
            ys.insert(ys.end(), {r.y0, r.y1});
        }
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    long area = 0;
    for (size_t i = 0; i + 1 < xs.size(); i++) {
        for (size_t j = 0; j + 1 < ys.size(); j++) {
            // A cell lies between neighbouring edges, so it is either wholly inside a rectangle or
            // wholly outside it: [0,10)x[0,10) and [5,15)x[0,10) give cells 0-5, 5-10 and 10-15,
            // 10 high each, for 150 rather than 200.
            const bool inside = std::any_of(rects.begin(), rects.end(), [&](const Rect& r) {
                return !r.empty() && r.x0 <= xs[i] && xs[i + 1] <= r.x1 && r.y0 <= ys[j] &&
                       ys[j + 1] <= r.y1;
            });
            if (inside) {
                area += (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
            }
        }
    }
    return area;
}

// "mosaic cell 8, blur 2, black, invert".
std::string effects_text(const REGION& e)
{
    std::vector<std::string> parts;
    if (e.flags & REGION_MOSAIC) {
        parts.push_back("mosaic cell " + std::to_string(e.cell));
    }
    if (e.flags & REGION_BLUR) {
        parts.push_back("blur " + std::to_string(e.blur_level));
    }
    if (e.flags & REGION_BLACK) {
        parts.push_back("black");
    }
    if (e.flags & REGION_INVERT) {
        parts.push_back("invert");
    }
    std::string text;
    for (const std::string& p : parts) {
        text += (text.empty() ? "" : ", ") + p;
    }
    return text;
}

// The joined box can be wider than an int16_t holds; it is capped there and never wraps.
int16_t clamped_size(long size) { return static_cast<int16_t>(std::min<long>(size, INT16_MAX)); }

// The entry for several boxes: the box around them, every flag, the largest mosaic cell and the
// most blur passes.
REGION joined_entry(const std::vector<REGION>& entries)
{
    // Fields other than the box, flags, cell and blur come from the first entry.
    REGION joined = entries.front();
    Rect around = rect_of(joined);
    const REGION* mosaic = nullptr;
    const REGION* blur = nullptr;
    for (const REGION& e : entries) {
        const Rect r = rect_of(e);
        around = {std::min(around.x0, r.x0), std::min(around.y0, r.y0), std::max(around.x1, r.x1),
                  std::max(around.y1, r.y1)};
        joined.flags |= e.flags;
        // Compared by absolute size; on a tie the earlier table is kept, and so is the sign of its
        // cell.
        if ((e.flags & REGION_MOSAIC) &&
            (mosaic == nullptr || std::abs(e.cell) > std::abs(mosaic->cell))) {
            mosaic = &e;
        }
        if ((e.flags & REGION_BLUR) && (blur == nullptr || e.blur_level > blur->blur_level)) {
            blur = &e;
        }
    }
    // Minimums of int16_t positions, so the casts always fit.
    joined.x = static_cast<int16_t>(around.x0);
    joined.y = static_cast<int16_t>(around.y0);
    joined.width = clamped_size(around.x1 - around.x0);
    joined.height = clamped_size(around.y1 - around.y0);
    // Without any entry carrying that effect, the first entry's value stays.
    joined.cell = mosaic != nullptr ? mosaic->cell : joined.cell;
    joined.blur_level = blur != nullptr ? blur->blur_level : joined.blur_level;
    return joined;
}

MergedFrame frame_found(const std::vector<Table>& tables, const std::vector<std::string>& names,
                        size_t f, PictureSize picture, REGION& entry)
{
    MergedFrame found;
    std::vector<REGION> entries;
    for (size_t k = 0; k < tables.size(); k++) {
        // Every table needs at least f + 1 entries.
        if (masks_a_box(tables[k][f])) {
            found.present.push_back(static_cast<int>(k));
            entries.push_back(tables[k][f]);
        }
    }
    entry = entries.empty() ? REGION{} : entries.size() == 1 ? entries[0] : joined_entry(entries);
    const double picture_area = static_cast<double>(picture.width) * picture.height;
    std::vector<Rect> boxes;
    for (const REGION& e : entries) {
        boxes.push_back(on_picture(rect_of(e), picture));
    }
    found.boxes_share = static_cast<double>(covered_area(boxes)) / picture_area;
    // With one box or none the joined box is that box, so the share is not measured twice.
    found.merged_share =
        entries.size() < 2
            ? found.boxes_share
            : static_cast<double>(covered_area({on_picture(rect_of(entry), picture)})) /
                  picture_area;
    bool differ = false;
    for (const REGION& e : entries) {
        // Compared as text, so entries that differ only in a cell or blur value their flags leave
        // unused count as the same.
        differ = differ || effects_text(e) != effects_text(entries.front());
    }
    if (differ) {
        for (size_t i = 0; i < entries.size(); i++) {
            // present and entries were filled together, so present[i] names the table of
            // entries[i].
            found.differing_effects += (i == 0 ? "" : "; ") +
                                       names[static_cast<size_t>(found.present[i])] + ": " +
                                       effects_text(entries[i]);
        }
    }
    return found;
}

// "frame 4: ", "frames 5-9: ".
std::string frames_label(int first, int last)
{
    return (first == last ? "frame " : "frames ") + frame_run(first, last) + ": ";
}

std::string percent(double share)
{
    char text[32];
    // One decimal place, so a share of 0.125 prints as "12.5%".
    std::snprintf(text, sizeof text, "%.1f%%", share * 100);
    return text;
}

std::string names_of(const std::vector<int>& present, const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < present.size(); i++) {
        // Joins as "a", "a and b", "a, b and c".
        text += (i == 0                    ? ""
                 : i + 1 == present.size() ? " and "
                                           : ", ") +
                names[static_cast<size_t>(present[i])];
    }
    return text;
}

// The line for frames first to last, on which the same tables mask.
std::string run_line(const MergedTables& merged, const std::vector<std::string>& names, int first,
                     int last)
{
    // Every frame in the run has the same present, so the first frame's stands for all.
    const std::vector<int>& present = merged.frames[static_cast<size_t>(first)].present;
    const std::string frames = frames_label(first, last);
    if (present.empty()) {
        return frames + "no table masks: the entry is off";
    }
    if (present.size() == 1) {
        return frames + names_of(present, names) + " alone: its entry as it is";
    }
    // most starts at -1 so the first frame of the run always sets at.
    double most = -1, sum = 0;
    int at = first;
    for (int f = first; f <= last; f++) {
        const MergedFrame& m = merged.frames[static_cast<size_t>(f)];
        const double extra = m.merged_share - m.boxes_share;
        sum += extra;
        if (extra > most) {
            most = extra;
            at = f;
        }
    }
    return frames + names_of(present, names) + ": the box around masks up to " + percent(most) +
           " of the picture beyond the boxes (frame " + std::to_string(at) + "), " +
           percent(sum / (last - first + 1)) + " on average";
}

} // namespace

bool masks_a_box(const REGION& e) { return masks(e) && e.width > 0 && e.height > 0; }

MergedTables merge_tables(const std::vector<Table>& tables, const std::vector<std::string>& names,
                          PictureSize picture)
{
    // Starts as zero entries; frame_found writes each frame's merged entry in place.
    MergedTables merged{Table(REGION_TABLE_SIZE, REGION{}), {}};
    for (size_t f = 0; f < REGION_TABLE_SIZE; f++) {
        merged.frames.push_back(frame_found(tables, names, f, picture, merged.table[f]));
    }
    return merged;
}

MergeReport merge_report(const MergedTables& merged, const std::vector<std::string>& names)
{
    MergeReport report;
    const int count = static_cast<int>(merged.frames.size());
    for (int first = 0; first < count;) {
        int last = first;
        // Runs end where the list of masking tables changes, with order compared too.
        while (last + 1 < count && merged.frames[static_cast<size_t>(last + 1)].present ==
                                       merged.frames[static_cast<size_t>(first)].present) {
            last++;
        }
        report.lines.push_back(run_line(merged, names, first, last));
        first = last + 1;
    }
    for (int first = 0; first < count;) {
        const std::string& differ = merged.frames[static_cast<size_t>(first)].differing_effects;
        int last = first;
        while (last + 1 < count &&
               merged.frames[static_cast<size_t>(last + 1)].differing_effects == differ) {
            last++;
        }
        // Runs with no differing effects still advance first but add no warning.
        if (!differ.empty()) {
            const REGION& e = merged.table[static_cast<size_t>(first)];
            report.warnings.push_back(frames_label(first, last) + "the tables' effects differ (" +
                                      differ + "): the merged entry applies " + effects_text(e) +
                                      " to the whole box");
        }
        first = last + 1;
    }
    return report;
}

} // namespace tools
