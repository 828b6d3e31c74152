// Small text helpers for arguments, file names and the region CSV.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// The parts between the separators; "a,,b" gives three parts, "" one empty part.
std::vector<std::string> split(std::string_view text, char separator);

// Without the spaces and tabs at either end.
std::string_view trimmed(std::string_view text);

std::string lowercase(std::string_view text);

// ".mp4" for "Clip.MP4", "" for a name without one.
std::string lowercase_extension(const std::string& path);

// A whole decimal number with an optional sign and nothing else around it; nothing when the
// text is not one or does not fit.
std::optional<long long> whole_number(std::string_view text);

} // namespace tools
