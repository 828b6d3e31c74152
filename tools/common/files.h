// Whole files in and out.
#pragma once

#include <filesystem>
#include <string>

namespace tools {

// Reads a whole file; Failure naming what and the file, and the reason, when it cannot.
std::string read_file(const std::filesystem::path& path, const char* what);

// Writes bytes to path (a temporary file, see OutputFile); Failure naming name when it
// cannot.
void write_file(const std::filesystem::path& path, const std::string& bytes,
                const std::string& name);

} // namespace tools
