#include "tools/common/messages.h"

#include <cstdio>

namespace tools {

void note(const std::string& text) { std::fprintf(stderr, "vlptv: note: %s\n", text.c_str()); }

void warn(const std::string& text) { std::fprintf(stderr, "vlptv: warning: %s\n", text.c_str()); }

} // namespace tools
