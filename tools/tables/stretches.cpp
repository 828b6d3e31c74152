/*
 * Splits a table longer than one region file into stretches of REGION_TABLE_SIZE frames, one file
 * each, and reads them back one at a time. StretchedTable keeps one stretch in table_. When
 * entry() reaches another stretch, it checks that file's bytes against the fingerprint taken
 * earlier before decoding them.
 */
#include "tools/tables/stretches.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tools/common/failure.h"
#include "tools/common/files.h"

namespace tools {

std::string stretch_path(const std::string& path, int first)
{
    if (first == 0) {
        return path;
    }
    const std::filesystem::path p(path);
    const std::string extension = p.has_stem() ? p.extension().string() : "";
    return path.substr(0, path.size() - extension.size()) + "." + std::to_string(first) + extension;
}

int stretch_count(int frames)
{
    // Rounds up: 25,000 frames take (25,000 + 9,999) / 10,000 = 3 files, and zero or fewer frames
    // still take one.
    return frames <= REGION_TABLE_SIZE ? 1 : (frames + REGION_TABLE_SIZE - 1) / REGION_TABLE_SIZE;
}

std::string stretch_holds(const std::string& path, int first, int frames)
{
    const int last = std::min(first + REGION_TABLE_SIZE, std::max(frames, first + 1)) - 1;
    return stretch_path(path, first) + " holds frames " + std::to_string(first) + "-" +
           std::to_string(last);
}

// Setting the low bit makes every fingerprint nonzero, so 0 in fingerprints_ can only mean a
// missing file.
size_t table_fingerprint(const std::string& bytes) { return std::hash<std::string>{}(bytes) | 1; }

StretchedTable::StretchedTable(std::string path, Table first, std::vector<size_t> fingerprints)
    : path_(std::move(path)), fingerprints_(std::move(fingerprints)), table_(std::move(first))
{
}

const REGION& StretchedTable::entry(int f)
{
    const int stretch = f / REGION_TABLE_SIZE;
    // held_ starts at 0 with table_ already holding the first stretch, so frames 0-9,999 never
    // read a file here.
    if (stretch != held_) {
        held_ = stretch;
        const std::string file = stretch_path(path_, stretch * REGION_TABLE_SIZE);
        const size_t expected =
            static_cast<size_t>(stretch) < fingerprints_.size() ? fingerprints_[stretch] : 0;
        if (expected == 0) {
            table_.assign(REGION_TABLE_SIZE, REGION{});
        } else {
            const std::string bytes = read_file(file, "region file");
            if (table_fingerprint(bytes) != expected) {
                throw Failure(file + " changed while it was in use");
            }
            table_ = decode_table(bytes);
        }
    }
    return table_[static_cast<size_t>(f % REGION_TABLE_SIZE)];
}

} // namespace tools
