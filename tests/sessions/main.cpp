// Runs the sessions against the linked plug-in (native) or against VLPTV.auf from the
// program's own folder (Windows, under Wine).
#include <gtest/gtest.h>

#include "tests/sessions/session.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

namespace session {

std::unique_ptr<sim::Plugin> open_plugin()
{
    char program[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        throw std::runtime_error("cannot find this program's folder");
    }
    return sim::load_plugin((std::filesystem::path(program).parent_path() / "VLPTV.auf").string());
}

} // namespace session
#else
namespace session {

std::unique_ptr<sim::Plugin> open_plugin() { return sim::linked_plugin(); }

} // namespace session
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::printf("plug-in: %s\n", session::open_plugin()->origin().c_str());
    return RUN_ALL_TESTS();
}
