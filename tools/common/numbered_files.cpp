#include "tools/common/numbered_files.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace tools {
namespace {

// The frame number pattern of a name: where it starts and how long it is; npos when the name
// has none or more than one.
std::pair<size_t, size_t> number_pattern(const std::string& name)
{
    std::pair<size_t, size_t> found{std::string::npos, 0};
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] != '%') {
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            i++;
            continue;
        }
        size_t j = i + 1;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) {
            j++;
        }
        if (j >= name.size() || name[j] != 'd' || found.first != std::string::npos) {
            return {std::string::npos, 0};
        }
        found = {i, j + 1 - i};
        i = j;
    }
    return found;
}

std::string with_plain_percents(std::string text)
{
    for (size_t i = text.find("%%"); i != std::string::npos; i = text.find("%%", i + 1)) {
        text.erase(i, 1);
    }
    return text;
}

bool all_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The width of "%04d" (4), or of "%d" (1); a width no file name can hold stays above any name's
// length rather than overflowing.
size_t pattern_width(std::string_view digits)
{
    size_t width = 0;
    for (const char c : digits) {
        width = std::min<size_t>(width * 10 + static_cast<size_t>(c - '0'), 1 << 16);
    }
    return std::max<size_t>(width, 1);
}

// Whether digits is how the pattern writes a number: at least width digits, and a leading zero
// only as padding.
bool written_number(std::string_view digits, size_t width)
{
    return digits.size() >= width && all_digits(digits) &&
           (digits.size() == width || digits.front() != '0');
}

} // namespace

bool numbered_name(const std::string& name)
{
    return number_pattern(name).first != std::string::npos;
}

std::optional<std::string> number_pattern_digits(const std::string& name)
{
    const auto [at, length] = number_pattern(name);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return name.substr(at + 1, length - 2);
}

std::vector<std::filesystem::path> numbered_files(const std::filesystem::path& pattern)
{
    const std::string name = pattern.filename().string();
    const auto [at, length] = number_pattern(name);
    std::vector<std::filesystem::path> files;
    if (at == std::string::npos) {
        return files;
    }
    const std::string before = with_plain_percents(name.substr(0, at));
    const std::string after = with_plain_percents(name.substr(at + length));
    const size_t width = pattern_width(std::string_view(name).substr(at + 1, length - 2));
    const auto folder =
        pattern.parent_path().empty() ? std::filesystem::path(".") : pattern.parent_path();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string n = entry.path().filename().string();
        if (n.size() < before.size() + after.size() || n.rfind(before, 0) != 0 ||
            n.compare(n.size() - after.size(), after.size(), after) != 0) {
            continue;
        }
        const std::string_view digits =
            std::string_view(n).substr(before.size(), n.size() - before.size() - after.size());
        if (written_number(digits, width)) {
            files.push_back(pattern.parent_path() / n);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace tools
