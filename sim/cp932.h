// The host's texts are Shift-JIS (code page 932) bytes; this turns them into UTF-8 for a
// terminal or a comparison.
#pragma once

#include <string>

namespace sim {

// "<not CP932>" when the bytes are not valid code page 932.
std::string from_cp932(const char* text);

} // namespace sim
