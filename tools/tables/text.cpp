/*
 * Turns a region table into text and back. Both dumps walk the table through for_each_run as runs
 * of identical consecutive entries and write one line per run. parse_csv reads the CSV form and
 * expands each row's first..last range into entries, checking the header, the field count, each
 * value's range and any overlap. Reading what dump_csv writes therefore gives back the same table.
 */
#include "tools/tables/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string_view>

#include "tools/common/failure.h"
#include "tools/common/text.h"

namespace tools {
namespace {

// Calls run(first, last) for each run of identical entries.
template <class F> void for_each_run(const Table& table, F run)
{
    int first = 0;
    // The loop runs one past the last frame so that the final run is flushed; with frames 0-29
    // alike and 30-9,999 alike it calls run(0, 29), then run(30, 9999).
    for (int f = 1; f <= REGION_TABLE_SIZE; f++) {
        if (f == REGION_TABLE_SIZE || !same_entry(table[f], table[first])) {
            run(first, f - 1);
            first = f;
        }
    }
}

// One whole number in min..max, or a message saying what is wrong with it.
bool parse_number(std::string_view text, long long min, long long max, long long& value,
                  std::string& problem)
{
    const std::string_view t = trimmed(text);
    if (t.empty()) {
        problem = "empty field";
        return false;
    }
    const std::optional<long long> number = whole_number(t);
    if (!number) {
        problem = "\"" + std::string(t) + "\" is not a whole number";
        return false;
    }
    // Both bounds are inclusive, so a frame of 9,999 or a value of INT16_MIN passes.
    if (*number < min || *number > max) {
        problem =
            std::string(t) + " is outside " + std::to_string(min) + ".." + std::to_string(max);
        return false;
    }
    value = *number;
    return true;
}

// This order matches csv_header and the fields dump_csv writes, and index i is also the field
// parse_csv reads into v[i].
constexpr const char* column_names[] = {"first",  "last", "x",          "y",    "width",
                                        "height", "cell", "blur_level", "flags"};
constexpr size_t column_count = std::size(column_names);

// What differs from the header, or nothing when the line is the header (spaces and tabs
// around the names allowed).
std::string header_difference(const std::string& line)
{
    const std::vector<std::string> fields = split(line, ',');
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

} // namespace

const char csv_header[] = "first,last,x,y,width,height,cell,blur_level,flags";

std::string dump_text(const Table& table)
{
    // These name flag bits 1 to 4 and are indexed k - 1, because bit 0 is the enable bit, reported
    // separately.
    static const char* const effect_names[] = {"mosaic", "blur", "black", "invert"};
    std::ostringstream out;
    for_each_run(table, [&](int first, int last) {
        const REGION& e = table[first];
        out << "frames " << first << "-" << last << ": x " << e.x << ", y " << e.y << ", width "
            << e.width << ", height " << e.height << ", cell " << e.cell << ", blur "
            << e.blur_level << ", " << (e.flags & REGION_ENABLE ? "enabled" : "disabled");
        for (int k = 1; k < REGION_FLAG_COUNT; k++) {
            if (e.flags & (1u << k)) {
                out << ", " << effect_names[k - 1];
            }
        }
        // Bits at REGION_FLAG_COUNT and above are reported in hex so that the dump hides no set
        // bit.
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
    // One row per run keeps the file short; parse_csv expands each row back into its frames.
    out << csv_header << "\n";
    for_each_run(table, [&](int first, int last) {
        const REGION& e = table[first];
        out << first << "," << last << "," << e.x << "," << e.y << "," << e.width << "," << e.height
            << "," << e.cell << "," << e.blur_level << "," << e.flags << "\n";
    });
    return out.str();
}

Table parse_csv(const std::string& text, const std::string& name)
{
    Table table(REGION_TABLE_SIZE, REGION{});
    // Holds the 1-based line that set each frame, so 0 means not yet given and a duplicate can
    // name the earlier line.
    std::vector<int> named_on_line(REGION_TABLE_SIZE, 0);
    std::string_view body(text);
    if (body.starts_with(utf8_byte_order_mark)) {
        body.remove_prefix(utf8_byte_order_mark.size());
    }
    std::istringstream in{std::string(body)};
    std::string line;
    int number = 0;
    bool header_seen = false;
    auto fail = [&](const std::string& what) {
        throw Failure(name + ":" + std::to_string(number) + ": " + what);
    };
    while (std::getline(in, line)) {
        // Lines are counted before blank and comment lines are skipped, so messages give the line
        // number an editor shows.
        number++;
        // getline splits on LF only, so a CR LF file leaves a trailing CR to drop.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (holds_no_row(line)) {
            continue;
        }
        // The first line that holds a row must be the header; a data row before it fails as a
        // wrong header.
        if (!header_seen) {
            const std::string difference = header_difference(line);
            if (!difference.empty()) {
                fail(std::string("expected the header ") + csv_header + "; " + difference);
            }
            header_seen = true;
            continue;
        }
        const std::vector<std::string> fields = split(line, ',');
        if (fields.size() != column_count) {
            fail("expected 9 fields, found " + std::to_string(fields.size()));
        }
        long long v[column_count];
        for (size_t i = 0; i < column_count; i++) {
            // first and last must be frames 0..REGION_TABLE_SIZE - 1, the six geometry fields must
            // fit int16_t, and flags must fit uint32_t, so the casts below never change a value.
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
        // A row 0,29,... sets frames 0 to 29 to one entry; if an earlier row already set any of
        // them, parsing fails.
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
    // Text without a header, including empty or all-comment text, fails rather than giving an
    // all-zero table.
    if (!header_seen) {
        throw Failure(name + ": empty, expected the header " + std::string(csv_header));
    }
    return table;
}

} // namespace tools
