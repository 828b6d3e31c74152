// The one way the tools read a region file the user gives (render, track, dump): as the host
// imports it, with the same refusal and warning everywhere.
#pragma once

#include <string>

#include "tools/tables/table.h"

namespace tools {

// The table path gives when imported into an empty table. Failure naming path, with a hint to
// vlptv build, when the file is text (a CSV given by mistake); a file that is not 160,000
// bytes is read as the host reads it (see decode_table), with one warning that says so.
Table load_region_file(const std::string& path, const char* what = "region file");

// The same for the bytes of path, already read.
Table region_table_of(const std::string& bytes, const std::string& path);

// The refusal alone, for bytes already read: text is not empty and only printable ASCII, tab,
// CR, LF and bytes of 0x80 and above (UTF-8), or starts with the CSV header after an optional
// byte order mark. A region file holds zero bytes in practice and is never refused; neither is
// an empty one.
void refuse_text_region_file(const std::string& bytes, const std::string& path);

// The warning for a region file of the wrong size; empty for 160,000 bytes.
std::string region_file_size_warning(size_t bytes, const std::string& path);

} // namespace tools
