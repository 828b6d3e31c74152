// The two ways a vlptv command ends early: the user asked for something that cannot be run
// (exit status 2), or the work itself failed (exit status 1).
#pragma once

#include <stdexcept>
#include <string>

namespace tools {

// A failure of the work the user must read; main prints "vlptv: <what>" and exits with 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A wrong usage: an unknown or repeated option, a malformed value, a missing operand. main
// prints "vlptv: <what>" and the command's usage, and exits with 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace tools
