/*
 * Writes and reads the sidecar text kept beside a region table. encode_sidecar turns an
 * EditState's keyframes and flags into lines headed by a checksum of its table. decode_sidecar
 * reads such text back into a Sidecar and refuses it unless the header comes first and the last
 * table line's checksum equals that of the table given. Both sides call the same checksum, so a
 * sidecar decodes only against the table content it was written with.
 */
#include "tools/edit/sidecar.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "tools/common/checksum.h"
#include "tools/common/frame_runs.h"
#include "tools/common/text.h"

namespace tools::edit {
namespace {

// FNV-1a over encode_table's bytes, printed as exactly 16 lowercase hex digits with leading zeros,
// so the encoder's output and the decoder's comparison are the same string.
std::string checksum(const Table& table)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, fnv1a(encode_table(table)));
    return text;
}

// "3-7, 12" -> frames; false when malformed.
bool parse_runs(const std::string& text, std::vector<int>& frames)
{
    // Appends to frames rather than replacing them, so several keyframes lines add up. Each
    // comma-separated part is one frame or first-last: "3-7" gives 3, 4, 5, 6, 7 and "12" gives
    // 12.
    for (const std::string& part : split(text, ',')) {
        const std::string_view run = trimmed(part);
        const size_t dash = run.find('-');
        const auto first = whole_number(run.substr(0, dash));
        const auto last =
            dash == std::string_view::npos ? first : whole_number(run.substr(dash + 1));
        // A part that is not a number, is negative, runs backwards like "7-3" or reaches
        // REGION_TABLE_SIZE fails the whole text, though earlier parts may already have been
        // appended.
        if (!first || !last || *first < 0 || *last < *first || *last >= REGION_TABLE_SIZE) {
            return false;
        }
        for (long long n = *first; n <= *last; n++) {
            frames.push_back(static_cast<int>(n));
        }
    }
    return true;
}

} // namespace

std::string sidecar_path(const std::string& table_path) { return table_path + ".vlptv-edit"; }

std::string encode_sidecar(const EditState& state)
{
    std::string out = "# vlptv edit: keyframes and flags for the region file beside this one\n"
                      "vlptv-edit 1\n"
                      "table " +
                      checksum(state.table()) + "\n";
    const std::vector<int> keys = state.keyframes();
    if (!keys.empty()) {
        out += "keyframes " + frame_runs(keys) + "\n";
    }
    // Neighbouring frames with the same non-empty flag become one line: frames 120 to 134 all
    // flagged "tracks disagree" give one flagged line for 120..134, and a frame without a flag
    // breaks a run.
    for (int n = 0; n < state.frames();) {
        int last = n;
        if (state.flag(n).empty()) {
            n++;
            continue;
        }
        while (last + 1 < state.frames() && state.flag(last + 1) == state.flag(n)) {
            last++;
        }
        out += "flagged " + frame_run(n, last) + " " + state.flag(n) + "\n";
        n = last + 1;
    }
    return out;
}

std::optional<Sidecar> decode_sidecar(const std::string& text, const Table& table,
                                      std::string& problem)
{
    Sidecar sidecar;
    bool header = false, matches = false;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const std::string where = "line " + std::to_string(number);
        // The first line that is neither blank nor a comment must be exactly the header.
        if (!header) {
            if (line != "vlptv-edit 1") {
                problem = "it is not a vlptv edit file (" + where + ")";
                return std::nullopt;
            }
            header = true;
        } else if (word == "table") {
            // Only the last table line counts, and a sidecar without one leaves matches false and
            // is refused below.
            matches = rest == checksum(table);
        } else if (word == "keyframes") {
            if (!parse_runs(rest, sidecar.keyframes)) {
                problem = where + " lists frames that cannot be";
                return std::nullopt;
            }
        } else if (word == "flagged") {
            // The frames end at the first space and the reason is all after it, so the frame list
            // cannot contain spaces. Every listed frame gets its own pair with that reason.
            const size_t gap = rest.find(' ');
            std::vector<int> frames;
            if (gap == std::string::npos || !parse_runs(rest.substr(0, gap), frames)) {
                problem = where + " is not \"flagged FRAMES REASON\"";
                return std::nullopt;
            }
            for (const int n : frames) {
                sidecar.flags.emplace_back(n, rest.substr(gap + 1));
            }
        } else {
            problem = where + " is not understood";
            return std::nullopt;
        }
    }
    if (!header) {
        problem = "it is empty";
        return std::nullopt;
    }
    if (!matches) {
        problem = "the region file was changed since (its keyframes and flags no longer describe "
                  "it)";
        return std::nullopt;
    }
    return sidecar;
}

} // namespace tools::edit
