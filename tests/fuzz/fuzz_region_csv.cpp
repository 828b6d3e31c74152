// Any bytes as a region CSV (vlptv build): the reader either refuses them, naming the file and a
// line of it ("<name>:<line>: ...") or saying that the file is empty, or it builds a table that
// the CSV printer (vlptv dump --csv) writes back as a CSV which reads to the same table.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/region_entries.h"
#include "tools/common/failure.h"
#include "tools/common/text.h"
#include "tools/tables/text.h"

namespace {

const std::string name = "regions.csv";

[[noreturn]] void broken(const std::string& what)
{
    std::fprintf(stderr, "broken rule: %s\n", what.c_str());
    std::abort();
}

// The lines the reader counts: the text split at its line feeds, after a byte order mark.
std::vector<std::string_view> lines_of(std::string_view text)
{
    if (text.starts_with(tools::utf8_byte_order_mark)) {
        text.remove_prefix(tools::utf8_byte_order_mark.size());
    }
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// Whether some line holds more than spaces and tabs, or more than a comment.
bool has_row(const std::vector<std::string_view>& lines)
{
    for (std::string_view line : lines) {
        const std::string_view t =
            tools::trimmed(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
        if (!t.empty() && t[0] != '#') {
            return true;
        }
    }
    return false;
}

// The refusal of the text, or nothing when it is read.
std::optional<std::string> refusal(const std::string& text)
{
    try {
        tools::parse_csv(text, name);
    } catch (const tools::Failure& failure) {
        return failure.what();
    }
    return std::nullopt;
}

// The text up to the end of its line n (its first n lines; none when n is 0).
std::string first_lines(const std::string& text, const std::vector<std::string_view>& lines,
                        long long n)
{
    if (n == 0) {
        return text.substr(0, lines.empty() ? text.size() : lines[0].data() - text.data());
    }
    const std::string_view last = lines[n - 1];
    return text.substr(0, std::min(text.size(), last.data() - text.data() + last.size() + 1));
}

// "<name>:<line>: <what>", naming the line where the text first goes wrong: its lines before
// that one are read (or refused as holding no header), and the text up to that line is
// refused as the whole is. Or the message for a file that holds only blank and comment lines.
void check_refusal(const std::string& message, const std::string& text)
{
    const std::vector<std::string_view> lines = lines_of(text);
    const std::string empty = name + ": empty, expected the header " + tools::csv_header;
    if (message == empty) {
        if (has_row(lines)) {
            broken("a file with rows is called empty");
        }
        return;
    }
    const bool named = message.starts_with(name + ":");
    const std::string_view rest = std::string_view(message).substr(named ? name.size() + 1 : 0);
    const size_t colon = rest.find(": ");
    const std::string_view number = rest.substr(0, colon);
    const std::optional<long long> line =
        colon == std::string_view::npos ? std::nullopt : tools::whole_number(number);
    // The line as the reader counts it, written plainly, and something said about it.
    if (!named || !line || *line < 1 || *line > static_cast<long long>(lines.size()) ||
        number != std::to_string(*line) || colon + 2 == rest.size()) {
        broken("the refusal \"" + message + "\" names no line of the " +
               std::to_string(lines.size()) + " lines");
    }
    const std::optional<std::string> before = refusal(first_lines(text, lines, *line - 1));
    if (before && *before != empty) {
        broken("\"" + message + "\", but the lines before are refused: \"" + *before + "\"");
    }
    const std::optional<std::string> upto = refusal(first_lines(text, lines, *line));
    if (upto != message) {
        broken("\"" + message + "\", but the text up to that line gives \"" +
               upto.value_or("no refusal") + "\"");
    }
}

tools::Table parse_printed(const std::string& csv)
{
    try {
        return tools::parse_csv(csv, "printed.csv");
    } catch (const tools::Failure& failure) {
        broken(std::string("the printed table is refused: ") + failure.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    tools::Table table;
    try {
        table = tools::parse_csv(text, name);
    } catch (const tools::Failure& failure) {
        check_refusal(failure.what(), text);
        return 0;
    }
    if (table.size() != REGION_TABLE_SIZE) {
        broken("a table of " + std::to_string(table.size()) + " entries");
    }
    const std::string printed = tools::dump_csv(table);
    const tools::Table again = parse_printed(printed);
    for (int f = 0; f < REGION_TABLE_SIZE; f++) {
        if (!(again[f] == table[f])) {
            std::ostringstream out;
            out << "entry " << f << " " << table[f] << " reads back as " << again[f];
            broken(out.str());
        }
    }
    return 0;
}
