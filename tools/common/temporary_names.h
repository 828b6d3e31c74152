// The names under which an output is written until it is complete: beside the output, hidden,
// made from the output's own name and a random token that only this program writes, bound to
// that exact output by a check value. A name of the user's (".o.partial-1.mp4") never reads as
// one, nor does the temporary name of another output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tools {

// A fresh random token for temporary_name.
uint64_t random_token();

// The temporary name (a name, not a path) of final_path for the given token:
// ".o.mp4.vlptv-partial-<24 hex digits>.mp4" for o.mp4 (the output's extension kept, so that
// writers that go by it pick the same format), ".m_04d.png.vlptv-partial-<24 hex digits>" for
// the folder of a numbered set (no "%" that a writer would take for a pattern). Long output
// names are shortened to keep the name within 255 bytes; the check value still covers the
// whole name.
std::string temporary_name(const std::filesystem::path& final_path, bool set, uint64_t token);

// Whether name is a temporary name of exactly this output, whatever its token.
bool is_temporary_name(const std::string& name, const std::filesystem::path& final_path, bool set);

} // namespace tools
