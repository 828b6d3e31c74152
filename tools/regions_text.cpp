/*
 * Converts a table of REGION entries between its binary file form and two text forms. The binary
 * form is little-endian, with six signed 16-bit fields followed by 32-bit flags per entry. It is
 * decoded into exactly REGION_TABLE_SIZE entries and encoded back the same way. dump_text and
 * dump_csv print one line per run of identical consecutive entries, and parse_csv reads such a CSV
 * back, leaving any frame it does not name as a default entry. refuse_text_region_file keeps a
 * text file from being taken as a binary one.
 */
#include "tools/regions_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string_view>

#include "tools/output.h"

namespace tools {
namespace {

constexpr size_t entry_bytes = sizeof(REGION);

bool same(const REGION& a, const REGION& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.cell == b.cell && a.blur_level == b.blur_level && a.flags == b.flags;
}

// Calls run(first, last) for each run of identical entries.
template <class F> void for_each_run(const Table& table, F run)
{
    int first = 0;
    // f runs to one past the last entry so that the final run is reported too: entries A, A, B
    // give run(0, 1) and run(2, 2).
    for (int f = 1; f <= REGION_TABLE_SIZE; f++) {
        if (f == REGION_TABLE_SIZE || !same(table[f], table[first])) {
            run(first, f - 1);
            first = f;
        }
    }
}

// Little-endian; the cast supplies the sign, so the bytes FF FF read as -1.
int16_t get16(const unsigned char* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// The top byte is widened to uint32_t before shifting, since shifting an int by 24 could reach the
// sign bit.
uint32_t get32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put16(std::string& out, int16_t v)
{
    // Going through uint16_t writes a negative value as its two's complement bytes, the inverse of
    // get16.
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

// One whole number in min..max, or a message saying what is wrong with it.
bool parse_number(const std::string& text, long long min, long long max, long long& value,
                  std::string& problem)
{
    // Trailing spaces, tabs and CR, and leading spaces and tabs, are dropped. strtoll must then
    // consume every character, so "1.5" or "12x" is not a whole number, and ERANGE catches values
    // beyond long long.
    std::string t = text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) {
        t.pop_back();
    }
    size_t start = t.find_first_not_of(" \t");
    t = start == std::string::npos ? "" : t.substr(start);
    if (t.empty()) {
        problem = "empty field";
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(t.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) {
        problem = "\"" + t + "\" is not a whole number";
        return false;
    }
    if (value < min || value > max) {
        problem = t + " is outside " + std::to_string(min) + ".." + std::to_string(max);
        return false;
    }
    return true;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

constexpr const char* column_names[] = {"first",  "last", "x",          "y",    "width",
                                        "height", "cell", "blur_level", "flags"};
constexpr size_t column_count = std::size(column_names);

// Cuts spaces and tabs from both ends: "  x " gives "x", and an all-blank string gives an empty
// view.
std::string_view trimmed(std::string_view s)
{
    const size_t start = s.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    return s.substr(start, s.find_last_not_of(" \t") - start + 1);
}

// The fields between commas; a trailing comma gives an empty last field.
std::vector<std::string> split_fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        // "a,,b," gives four fields, the second and last empty. When no comma is left, substr
        // takes the rest of the line.
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// What differs from the header, or nothing when the line is the header (spaces and tabs
// around the names allowed).
std::string header_difference(const std::string& line)
{
    const std::vector<std::string> fields = split_fields(line);
    if (fields.size() != column_count) {
        return "found " + std::to_string(fields.size()) +
               (fields.size() == 1 ? " column" : " columns") + ", expected " +
               std::to_string(column_count);
    }
    for (size_t i = 0; i < column_count; i++) {
        const std::string_view name = trimmed(fields[i]);
        if (name != column_names[i]) {
            return "column " + std::to_string(i + 1) + " is \"" + std::string(name) +
                   "\" where \"" + column_names[i] + "\" is expected";
        }
    }
    return {};
}

// Blank lines and comment lines (# first, after any spaces or tabs) hold no row.
bool holds_no_row(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

// Printable ASCII, tab, CR, LF, or part of a UTF-8 sequence.
bool text_byte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Every byte of 0x80 and up is accepted without checking it as UTF-8. Control bytes other than
    // tab, CR and LF, including zero, mark the data as binary.
    return (u >= 0x20 && u < 0x7f) || u == '\t' || u == '\r' || u == '\n' || u >= 0x80;
}

} // namespace

const char csv_header[] = "first,last,x,y,width,height,cell,blur_level,flags";

Table decode_table(const std::string& bytes)
{
    std::string image(REGION_FILE_BYTES, '\0');
    // Shorter input is padded with zero bytes and bytes past REGION_FILE_BYTES are ignored, so any
    // input yields a full table.
    image.replace(0, std::min(bytes.size(), image.size()), bytes, 0,
                  std::min(bytes.size(), image.size()));
    Table table(REGION_TABLE_SIZE);
    for (int f = 0; f < REGION_TABLE_SIZE; f++) {
        // Within each entry, the six 16-bit fields sit at offsets 0..11 and the flags at 12..15.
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
        // Written in the order decode_table reads them.
        for (int16_t v : {e.x, e.y, e.width, e.height, e.cell, e.blur_level}) {
            put16(out, v);
        }
        put32(out, e.flags);
    }
    return out;
}

std::string dump_text(const Table& table)
{
    static const char* const effect_names[] = {"mosaic", "blur", "black", "invert"};
    std::ostringstream out;
    for_each_run(table, [&](int first, int last) {
        const REGION& e = table[first];
        out << "frames " << first << "-" << last << ": x " << e.x << ", y " << e.y << ", width "
            << e.width << ", height " << e.height << ", cell " << e.cell << ", blur "
            << e.blur_level << ", " << (e.flags & REGION_ENABLE ? "enabled" : "disabled");
        // Apart from REGION_ENABLE, each set bit k from 1 up to REGION_FLAG_COUNT - 1 is printed
        // under the effect name at index k - 1.
        for (int k = 1; k < REGION_FLAG_COUNT; k++) {
            if (e.flags & (1u << k)) {
                out << ", " << effect_names[k - 1];
            }
        }
        // Any set bit at REGION_FLAG_COUNT or above is reported, printing the flags with their low
        // five bits cleared.
        if (e.flags >> REGION_FLAG_COUNT) {
            out << ", other flag bits 0x" << std::hex << (e.flags & ~0x1fu) << std::dec;
        }
        out << "\n";
    });
    return out.str();
}

std::string dump_csv(const Table& table)
{
    std::ostringstream out;
    out << csv_header << "\n";
    for_each_run(table, [&](int first, int last) {
        const REGION& e = table[first];
        // Flags are written in decimal, which parse_csv's number parsing reads back.
        out << first << "," << last << "," << e.x << "," << e.y << "," << e.width << "," << e.height
            << "," << e.cell << "," << e.blur_level << "," << e.flags << "\n";
    });
    return out.str();
}

Table parse_csv(const std::string& text, const std::string& name)
{
    // Frames that no line names stay value-initialised. For each frame, named_on_line keeps the
    // line that gave it, so overlaps can be reported.
    Table table(REGION_TABLE_SIZE, REGION{});
    std::vector<int> named_on_line(REGION_TABLE_SIZE, 0);
    std::string_view body(text);
    if (body.starts_with(byte_order_mark)) {
        body.remove_prefix(byte_order_mark.size());
    }
    std::istringstream in{std::string(body)};
    std::string line;
    // number counts every line, blank and comment lines included, so messages point at the line as
    // an editor shows it.
    int number = 0;
    bool header_seen = false;
    auto fail = [&](const std::string& what) {
        throw Failure(name + ":" + std::to_string(number) + ": " + what);
    };
    while (std::getline(in, line)) {
        number++;
        // Drops the CR left by CRLF line endings.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (holds_no_row(line)) {
            continue;
        }
        // The first line that holds a row must be the header; a data row before it is refused.
        if (!header_seen) {
            const std::string difference = header_difference(line);
            if (!difference.empty()) {
                fail(std::string("expected the header ") + csv_header + "; " + difference);
            }
            header_seen = true;
            continue;
        }
        const std::vector<std::string> fields = split_fields(line);
        if (fields.size() != column_count) {
            fail("expected 9 fields, found " + std::to_string(fields.size()));
        }
        long long v[column_count];
        for (size_t i = 0; i < column_count; i++) {
            // first and last are frame indices, x through blur_level must fit int16_t, and flags
            // must fit uint32_t, so the casts below keep every value unchanged.
            const long long min = i < 2 ? 0 : i < 8 ? INT16_MIN : 0;
            const long long max = i < 2 ? REGION_TABLE_SIZE - 1 : i < 8 ? INT16_MAX : UINT32_MAX;
            std::string problem;
            if (!parse_number(fields[i], min, max, v[i], problem)) {
                fail(std::string(column_names[i]) + ": " + problem);
            }
        }
        if (v[0] > v[1]) {
            fail("first frame " + std::to_string(v[0]) + " is after last frame " +
                 std::to_string(v[1]));
        }
        // A row 0,9,... sets frames 0 to 9. A later row naming any of those frames fails, citing
        // the earlier line.
        for (long long f = v[0]; f <= v[1]; f++) {
            if (named_on_line[f]) {
                fail("frame " + std::to_string(f) + " is already given on line " +
                     std::to_string(named_on_line[f]));
            }
            named_on_line[f] = number;
            table[f] = REGION{static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]),
                              static_cast<int16_t>(v[4]), static_cast<int16_t>(v[5]),
                              static_cast<int16_t>(v[6]), static_cast<int16_t>(v[7]),
                              static_cast<uint32_t>(v[8])};
        }
    }
    // A file holding only blank or comment lines has no header and is refused.
    if (!header_seen) {
        throw Failure(name + ": empty, expected the header " + std::string(csv_header));
    }
    return table;
}

void refuse_text_region_file(const std::string& bytes, const std::string& path)
{
    std::string_view start(bytes);
    if (start.starts_with(byte_order_mark)) {
        start.remove_prefix(byte_order_mark.size());
    }
    // A region file holds zero bytes in practice (the flags' upper bytes, the fields of unused
    // frames); text holds none.
    const bool text = !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), text_byte);
    // The all-text test covers the whole input, including any byte order mark, whose bytes are all
    // 0x80 or above. The header test looks at the text after the mark.
    if (text || start.starts_with(csv_header)) {
        throw Failure(path +
                      " looks like text (a CSV?), not a region file; make a region file from a "
                      "CSV with: vlptv build <csv> <file.dat>");
    }
}

} // namespace tools
