// The file the browser is started on: private, leading to the address, gone afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/plugin_fixture.h"
#include "tools/common/failure.h"
#include "tools/edit/launcher.h"

namespace {

namespace fs = std::filesystem;

TEST(EditLauncher, APrivatePageLeadsToTheAddressAndGoesAway)
{
    test::TempDir dir;
    // Points the runtime folder at the temporary one, so the launcher's private folder is made
    // inside it and the parent check below can find it.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string url = "http://127.0.0.1:4321/?token=" + std::string(64, 'f');
    std::string path;
    {
        // Kept in its own block so the launcher is destroyed before the checks after it, which
        // expect the page and its folder to be gone.
        const tools::edit::Launcher launcher(url);
        path = launcher.path();
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), dir.path());
        EXPECT_EQ(launcher.address(), "file://" + path);
        struct stat file {
        }, folder{};
        ASSERT_EQ(stat(path.c_str(), &file), 0);
        ASSERT_EQ(stat(fs::path(path).parent_path().c_str(), &folder), 0);
        // Masking with 07777 drops the file-type bits, leaving only permission and special bits to
        // compare.
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        std::ifstream in(path);
        const std::string page((std::istreambuf_iterator<char>(in)), {});
        // The page must redirect at once: a refresh with delay 0 whose target is exactly the given
        // address.
        EXPECT_NE(page.find("content=\"0;url=" + url + "\""), std::string::npos) << page;
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(EditLauncher, OnlyTheServersOwnKindOfAddressGoesIntoThePage)
{
    // Each is refused: a quote and tag that would leave the attribute, a non-http scheme, and a
    // space.
    for (const char* url : {"http://127.0.0.1:1/?token=a\"><script>", "javascript:alert(1)",
                            "http://127.0.0.1:1/?token=a b"}) {
        EXPECT_THROW(tools::edit::Launcher{url}, tools::Failure) << url;
    }
}

} // namespace
