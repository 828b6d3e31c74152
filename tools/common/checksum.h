// FNV-1a, 64 bits: a quick checksum of bytes (not a secure one), for telling versions of a file
// or names apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace tools {

inline constexpr uint64_t fnv1a_start = 14695981039346656037ull;

// The checksum of bytes, continued from value (fnv1a_start for bytes on their own; the result
// of the bytes before, to go on over a file read in pieces; another start for a checksum of
// one's own).
constexpr uint64_t fnv1a(std::string_view bytes, uint64_t value = fnv1a_start)
{
    for (const char c : bytes) {
        value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return value;
}

} // namespace tools
