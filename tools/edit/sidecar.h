// The small file beside the table that lets a later vlptv edit start where the user left off:
// which frames are keyframes and why the last tracking flagged frames. Text, one item a line:
//
//   # vlptv edit: keyframes and flags for the region file beside this one
//   vlptv-edit 1
//   table 9f2c41d07a3e5b18
//   keyframes 0, 45-47, 119
//   flagged 120-134 tracks disagree
//   flagged 200 cut
//
// "table" is a checksum of the region file it was saved with (FNV-1a, 64 bits, of its 160,000
// bytes): when the region file was changed by something else since, the keyframes and flags no
// longer describe it and are not used. Lines starting with # are comments.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/edit/state.h"

namespace tools::edit {

// "TABLE.dat.vlptv-edit" for "TABLE.dat".
std::string sidecar_path(const std::string& table_path);

std::string encode_sidecar(const EditState& state);

struct Sidecar {
    std::vector<int> keyframes;
    std::vector<std::pair<int, std::string>> flags;
};
// The sidecar's content for the table; nothing, with the reason in problem, when the text is
// not a sidecar or belongs to another version of the table.
std::optional<Sidecar> decode_sidecar(const std::string& text, const Table& table,
                                      std::string& problem);

} // namespace tools::edit
