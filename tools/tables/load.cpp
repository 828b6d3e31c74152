/*
 * Reads region files as the host imports them: region_table_of refuses bytes that look like text,
 * warns once when the size differs from REGION_FILE_BYTES, and then decodes with decode_table;
 * load_region_file reads the file first and takes the same path.
 */
#include "tools/tables/load.h"

#include <algorithm>
#include <string_view>

#include "tools/common/failure.h"
#include "tools/common/files.h"
#include "tools/common/messages.h"
#include "tools/common/text.h"
#include "tools/tables/text.h"

namespace tools {
namespace {

// Printable ASCII, tab, CR, LF, or part of a UTF-8 sequence.
bool text_byte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Bytes 0x80 and above pass without checking whether they form valid UTF-8 sequences.
    return (u >= 0x20 && u < 0x7f) || u == '\t' || u == '\r' || u == '\n' || u >= 0x80;
}

} // namespace

void refuse_text_region_file(const std::string& bytes, const std::string& path)
{
    // The byte order mark is skipped only for the CSV header check; the byte check runs over all
    // bytes, and a mark's bytes are all 0x80 or above.
    std::string_view start(bytes);
    if (start.starts_with(utf8_byte_order_mark)) {
        start.remove_prefix(utf8_byte_order_mark.size());
    }
    // A region file holds zero bytes in practice (the flags' upper bytes, the fields of unused
    // frames); text holds none.
    const bool text = !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), text_byte);
    // An empty file is never treated as text, because all_of alone would be true for no bytes.
    if (text || start.starts_with(csv_header)) {
        throw Failure(path +
                      " looks like text (a CSV?), not a region file; make a region file from a "
                      "CSV with: vlptv build <csv> <file.dat>");
    }
}

std::string region_file_size_warning(size_t bytes, const std::string& path)
{
    constexpr auto whole = static_cast<size_t>(REGION_FILE_BYTES);
    // An empty result tells region_table_of to skip the warning.
    if (bytes == whole) {
        return "";
    }
    // Both cases still decode; the message only states how a short or long file is read.
    return path + " is " + std::to_string(bytes) + " bytes, not " + std::to_string(whole) +
           "; read as the host imports it: " +
           (bytes < whole ? "it replaces only the leading entries"
                          : "only its first 160,000 bytes are read");
}

Table load_region_file(const std::string& path, const char* what)
{
    return region_table_of(read_file(path, what), path);
}

Table region_table_of(const std::string& bytes, const std::string& path)
{
    refuse_text_region_file(bytes, path);
    if (const std::string warning = region_file_size_warning(bytes.size(), path);
        !warning.empty()) {
        warn(warning);
    }
    return decode_table(bytes);
}

} // namespace tools
