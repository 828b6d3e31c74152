// The region file as text: runs of identical entries for reading (dump) or as CSV that other
// programs read and write (dump --csv, build).
#pragma once

#include <string>
#include <vector>

#include "tools/tables/table.h"

namespace tools {

// "frames 0-29: x 18, y 13, width 20, height 20, cell 8, blur 1, enabled, black" per run.
std::string dump_text(const Table& table);

// Header, then first,last,x,y,width,height,cell,blur_level,flags per run; flags as a number
// (bit 0 enabled, 1 mosaic, 2 blur, 3 black, 4 invert; other bits kept as they are).
std::string dump_csv(const Table& table);
extern const char csv_header[];

// Reads that CSV; frames no row names are zero entries. Accepts a UTF-8 byte order mark at the
// start, spaces and tabs around the header's names and the values, CR LF line ends, blank lines
// and comment lines (# first, after any spaces or tabs); line numbers count every line. Failure
// with the line number for a wrong header (saying which column differs, or how many there
// are), a row without nine whole numbers, a value out of its field's range, a frame outside
// 0..9999, first > last, or a frame named twice.
Table parse_csv(const std::string& text, const std::string& name);

} // namespace tools
