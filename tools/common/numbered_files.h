// Names that stand for a set of numbered files, as FFmpeg numbers image files: out/m%04d.png
// is out/m0001.png, out/m0002.png, ...
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// Whether name holds one frame number pattern ("%d", "%04d"; "%%" is a plain %).
bool numbered_name(const std::string& name);

// The digits of name's one frame number pattern as written ("0004" in m%0004d.png, "" in
// m%d.png); nullopt when name has no pattern or more than one.
std::optional<std::string> number_pattern_digits(const std::string& name);

// The files of the set a numbered name describes that exist now, in name order: each entry of
// the folder whose name the pattern gives for some number (for m%04d.png: m0001.png, m12345.png;
// not m1.png nor m00001.png, which FFmpeg never writes for it). Empty for a name without a
// pattern.
std::vector<std::filesystem::path> numbered_files(const std::filesystem::path& pattern);

} // namespace tools
