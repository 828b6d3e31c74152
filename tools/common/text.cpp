/*
 * Helpers for splitting, trimming, lowercasing and parsing text, each working on its argument
 * alone with no shared state.
 */
#include "tools/common/text.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace tools {

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    for (;;) {
        // When find gives npos, substr takes the rest, so the last part, or the whole text when
        // there is no separator, is added before returning.
        const size_t at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

std::string_view trimmed(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    // find_last_not_of cannot give npos once start found a character that is not blank; "  a b\t"
    // gives "a b".
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

std::string lowercase(std::string_view text)
{
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string lowercase_extension(const std::string& path)
{
    return lowercase(std::filesystem::path(path).extension().string());
}

std::optional<long long> whole_number(std::string_view text)
{
    // from_chars takes a leading '-' but not '+', so one '+' is dropped here; "+-5" keeps its '+'
    // and is refused.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Refused: empty text, values out of range, and anything left after the digits, as in "12a" or
    // " 12".
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace tools
