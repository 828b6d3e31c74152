// The region table as the tools hold it, and its file image.
#pragma once

#include <string>
#include <vector>

#include "region/region.h"

namespace tools {

using Table = std::vector<REGION>; // REGION_TABLE_SIZE entries

// The table a file gives when imported into an empty one, as the host would: a short file
// fills the leading entries (the rest stay zero), a long one gives its first 160,000 bytes.
// Little-endian fields, whatever this machine's order.
Table decode_table(const std::string& bytes);
std::string encode_table(const Table& table);

bool same_entry(const REGION& a, const REGION& b);

} // namespace tools
