/*
 * Converts between a region table and its file image. Entries are laid end to end, each six 16-bit
 * fields then a 32-bit flags field, in the order x, y, width, height, cell, blur_level, flags.
 * encode_table writes exactly the layout decode_table reads.
 */
#include "tools/tables/table.h"

#include <algorithm>

namespace tools {
namespace {

constexpr size_t entry_bytes = sizeof(REGION);

int16_t get16(const unsigned char* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

uint32_t get32(const unsigned char* p)
{
    // The top byte is widened to unsigned before the shift so that a byte of 0x80 or more cannot
    // overflow a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put16(std::string& out, int16_t v)
{
    const auto u = static_cast<uint16_t>(v);
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
}

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

} // namespace

Table decode_table(const std::string& bytes)
{
    std::string image(REGION_FILE_BYTES, '\0');
    image.replace(0, std::min(bytes.size(), image.size()), bytes, 0,
                  std::min(bytes.size(), image.size()));
    Table table(REGION_TABLE_SIZE);
    for (int f = 0; f < REGION_TABLE_SIZE; f++) {
        // Entry f starts at f * entry_bytes, with its 16-bit fields at offsets 0 to 10, two bytes
        // apart, and flags at 12.
        const auto* p = reinterpret_cast<const unsigned char*>(image.data()) + f * entry_bytes;
        table[f] = REGION{get16(p),     get16(p + 2),  get16(p + 4), get16(p + 6),
                          get16(p + 8), get16(p + 10), get32(p + 12)};
    }
    return table;
}

std::string encode_table(const Table& table)
{
    std::string out;
    out.reserve(REGION_FILE_BYTES);
    for (const REGION& e : table) {
        for (int16_t v : {e.x, e.y, e.width, e.height, e.cell, e.blur_level}) {
            put16(out, v);
        }
        put32(out, e.flags);
    }
    return out;
}

bool same_entry(const REGION& a, const REGION& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.cell == b.cell && a.blur_level == b.blur_level && a.flags == b.flags;
}

} // namespace tools
