// Whole files in and out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

// Reads a whole file; Failure naming what and the file, and the reason, when it cannot.
std::string read_file(const std::filesystem::path& path, const char* what);

// Writes bytes to path (a temporary file, see OutputFile); Failure naming name when it
// cannot.
void write_file(const std::filesystem::path& path, const std::string& bytes,
                const std::string& name);

// UsageError when one file is named twice among paths (the same name, a link or another hard
// link to it): "<label>b.dat is given twice (it is a.dat): <why>".
void refuse_file_given_twice(const std::vector<std::string>& paths, const std::string& label,
                             const std::string& why);

} // namespace tools
