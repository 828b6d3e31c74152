/*
 * Builds and recognizes the hidden names under which outputs are written until they are complete.
 * temporary_name joins a lead made from the output's name, a fixed marker, the token in 16 hex
 * digits, an 8-digit check value computed from the output's file name and the token, and, for a
 * single file, its extension. is_temporary_name first checks the shape, then rebuilds the name
 * from the token it found, so a name passes only when its check value matches this output.
 */
#include "tools/common/temporary_names.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string_view>

#include "tools/common/checksum.h"

namespace tools {
namespace {

constexpr std::string_view marker = ".vlptv-partial-";
// 16 hex digits hold a 64-bit token, 8 hold the 32-bit check value.
constexpr size_t token_digits = 16, check_digits = 8;
constexpr size_t longest_name = 255;

// The check value binding a token to the whole name of one output: FNV-1a from a start only
// this program uses.
uint32_t check_value(const std::filesystem::path& final_path, uint64_t token)
{
    char text[17];
    // The token is hashed in the same zero-padded lowercase 16-digit form that the name carries.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(token));
    const uint64_t seed = 0x9f3a61c25e07d4b1ULL;
    // The file name is hashed first, and its result is the start for hashing the token text.
    const uint64_t value = fnv1a(text, fnv1a(final_path.filename().string(), seed));
    // Folds the 64-bit hash to 32 bits by XOR of its two halves, giving the 8 hex digits.
    return static_cast<uint32_t>(value ^ (value >> 32));
}

std::string hex(uint64_t value, size_t digits)
{
    // 17 bytes hold up to 16 digits and the terminator; both callers ask for 16 or 8.
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", static_cast<int>(digits),
                  static_cast<unsigned long long>(value));
    return text;
}

std::string extension_of(const std::filesystem::path& final_path, bool set)
{
    return set ? std::string() : final_path.extension().string();
}

// "." and the output's name, "%" made "_", shortened so that the whole temporary name fits.
std::string lead_of(const std::filesystem::path& final_path, bool set)
{
    std::string name = final_path.filename().string();
    std::replace(name.begin(), name.end(), '%', '_');
    // Room left after the leading ".", the marker, both digit runs and the extension, which counts
    // as at most 64 bytes; for o.mp4 that is 255 - 1 - 15 - 16 - 8 - 4 = 211 bytes.
    const size_t room = longest_name - 1 - marker.size() - token_digits - check_digits -
                        std::min<size_t>(extension_of(final_path, set).size(), 64);
    if (name.size() > room) {
        // Two outputs that share their first room bytes get the same lead; their check values
        // still differ because they cover the whole name.
        name.resize(room);
    }
    return "." + name;
}

bool lower_hex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

uint64_t random_token()
{
    std::random_device device;
    // Two 32-bit draws from random_device, one shifted into the high half.
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}

std::string temporary_name(const std::filesystem::path& final_path, bool set, uint64_t token)
{
    std::string name = lead_of(final_path, set);
    name.append(marker);
    name.append(hex(token, token_digits));
    name.append(hex(check_value(final_path, token), check_digits));
    name.append(extension_of(final_path, set));
    return name;
}

bool is_temporary_name(const std::string& name, const std::filesystem::path& final_path, bool set)
{
    std::string prefix = lead_of(final_path, set);
    prefix.append(marker);
    const std::string extension = extension_of(final_path, set);
    // The length is checked first, so the substr and compare calls below stay in range; with an
    // empty extension (a set), the extension test always passes.
    if (name.size() != prefix.size() + token_digits + check_digits + extension.size() ||
        name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    const std::string digits = name.substr(prefix.size(), token_digits + check_digits);
    // Only lowercase digits are accepted, as hex writes them, which also keeps a sign or spaces
    // away from stoull.
    if (!lower_hex(digits)) {
        return false;
    }
    const uint64_t token = std::stoull(digits.substr(0, token_digits), nullptr, 16);
    // Rebuilding the name recomputes the check value, so digits that were edited, or a name made
    // for another output, differ here.
    return name == temporary_name(final_path, set, token);
}

} // namespace tools
