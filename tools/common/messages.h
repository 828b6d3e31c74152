// Notes and warnings on standard error, in the one form every command uses.
#pragma once

#include <string>

namespace tools {

// "vlptv: note: <text>": something not kept exactly as it came, said before the work.
void note(const std::string& text);
// "vlptv: warning: <text>": something the user must look at.
void warn(const std::string& text);

} // namespace tools
