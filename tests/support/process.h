// Other programs run as child processes, without a shell.
#pragma once

#include <string>
#include <vector>

namespace test {

// Runs a program (no shell) and returns what it wrote to standard output; Failure naming the
// program when it is missing or fails.
std::string run_program(const std::vector<std::string>& argv);

} // namespace test
