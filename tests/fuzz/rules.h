// A fuzz target's broken rule: the message on stderr, then an abort that libFuzzer reports with
// the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

[[noreturn]] inline void broken(const std::string& what)
{
    std::fprintf(stderr, "broken rule: %s\n", what.c_str());
    std::abort();
}

inline void expect(bool holds, const std::string& what)
{
    if (!holds) {
        broken(what);
    }
}

} // namespace fuzz
