// Whole files as bytes, for the tests that write and read region files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace test {

using Bytes = std::vector<unsigned char>;

inline Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace test
