// A table longer than one region file holds (--whole): the file PATH holds frames 0-9,999 and
// each further file beside it the next 10,000 frames, named PATH with the first frame it holds
// before the extension: OUT.dat, OUT.10000.dat, OUT.20000.dat, ... Each is a region file the
// filter imports, for a video cut into parts of 10,000 frames in the editor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/tables/table.h"

namespace tools {

// The file of the stretch that begins at frame first (a multiple of REGION_TABLE_SIZE): path
// itself for 0, "OUT.10000.dat" for OUT.dat and 10000, "OUT.10000" for OUT.
std::string stretch_path(const std::string& path, int first);

// How many files a table of frames frames takes: 1 for up to 10,000 frames.
int stretch_count(int frames);

// "OUT.10000.dat holds frames 10000-19999" for the stretch of a video of frames frames that
// begins at first; it holds fewer where the video ends before.
std::string stretch_holds(const std::string& path, int first, int frames);

// The entries of a long table one file at a time, in frame order: entry(f) reads the file that
// holds f when f is the first frame asked for past the file held before. Only one file is held,
// whatever the length.
class StretchedTable {
  public:
    // The table of path for frames 0-9,999, as read before the work; the later files are read
    // when their frames come, and must give the bytes they gave then (fingerprints[k] of file k:
    // table_fingerprint), or entry() throws Failure. A file missing then gives empty entries.
    StretchedTable(std::string path, Table first, std::vector<size_t> fingerprints);
    // Frames in increasing order.
    const REGION& entry(int f);

  private:
    std::string path_;
    std::vector<size_t> fingerprints_;
    int held_ = 0; // the stretch whose entries table_ holds
    Table table_;
};

// A fingerprint of a region file's bytes; 0 for a file that is missing.
size_t table_fingerprint(const std::string& bytes);

} // namespace tools
