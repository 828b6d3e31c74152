// One table for several objects: where the filter must mask several objects with one table,
// each frame's entry becomes the box around the boxes of the tables that mask on it. An entry
// holds one rectangle, one cell size and one blur level, so the box around costs picture masked
// beyond the objects, and differing effects are joined; both are said, by runs of frames.
#pragma once

#include <string>
#include <vector>

#include "tools/tables/table.h"

namespace tools {

struct PictureSize {
    int width = 0, height = 0;
};

// What merging found on one frame.
struct MergedFrame {
    std::vector<int> present; // the tables (their index) whose entry masks, in order
    // Shares of the picture the plug-in's rectangles cover (within its reach): the boxes
    // alone, and the box around them.
    double boxes_share = 0, merged_share = 0;
    // With several boxes whose effects differ, each table's ("a.dat: mosaic cell 8; ...");
    // empty otherwise.
    std::string differing_effects;
};

struct MergedTables {
    Table table;                     // REGION_TABLE_SIZE entries
    std::vector<MergedFrame> frames; // one per entry
};

// An entry that masks a box: enabled, with an effect, and of a nonzero size.
bool masks_a_box(const REGION& e);

// The merged table of tables (each REGION_TABLE_SIZE entries) for a picture of that size; names
// name the tables in what is said. A frame where no table masks gets a zero entry (off); where
// one does, that entry as it is; where several do, the box around their rectangles (its size at
// most what an entry holds), every flag any of them has, the mosaic cell of the largest size and
// the most blur passes among those with that effect.
MergedTables merge_tables(const std::vector<Table>& tables, const std::vector<std::string>& names,
                          PictureSize picture);

// What merging costs, a line per run of frames with the same tables masking ("frames 10-40:
// a.dat and b.dat: the box around masks up to 12.5% of the picture beyond the boxes (frame 33),
// 9.1% on average"), and the warnings: a line per run of frames whose effects differ.
struct MergeReport {
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
};
MergeReport merge_report(const MergedTables& merged, const std::vector<std::string>& names);

} // namespace tools
