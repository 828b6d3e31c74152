/*
 * Tests the plug-in's window callback by calling it directly on a 64 x 48 clip of 8 frames. The
 * letter keys move the region by a step of 1 or 8, or resize it with Shift held, and the tests
 * check the bounds they apply. They also cover messages that must change nothing, and Left and
 * Right, which step frames through the host. The last tests run export and import through the
 * host's file dialogs and check what happens when a dialog is cancelled or a file fails. Each test
 * starts from a freshly opened host, and the table-driven test reopens it for every case so that
 * Shift and Space modes never carry over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/platform.h"
#include "plugin_fixture.h"

namespace {

namespace fs = std::filesystem;

// Messages go straight to the window callback, so that what the callback does is not mixed
// with the redraw the host would run after it.
class WindowTest : public test::PluginTest {
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        open(64, 48, 8);
    }

    // The editp argument is the host itself and fp is its filter, so the callback acts on the same
    // controls and table that host() reads back; the callback's BOOL is returned unchanged.
    BOOL send(UINT message, WPARAM wparam = 0)
    {
        return host().filter().func_WndProc(nullptr, message, wparam, 0, &host(), &host().filter());
    }
    BOOL down(WPARAM vk) { return send(WM_KEYDOWN, vk); }
    std::vector<int> tracks()
    {
        std::vector<int> t;
        for (int i = 0; i < TRACK_N; i++) {
            t.push_back(host().track(i));
        }
        return t;
    }
};

TEST_F(WindowTest, LetterKeysMoveAndBoundOnTheSideOfTheMovementOnly)
{
    struct Case {
        const char* what;
        int track, start;
        bool shift, coarse;
        int key, want;
    };
    // Each key moves one step and is bounded only on the side it moves toward. F at 636 with step
    // 8 gives 644, which is cut to the top of 640. S at 1000 gives 999, which is above the range
    // but moving away from it, so it stays. S at -5 gives -6, which is raised to 0. Shift F on
    // width 426 gives 427, which is cut to 300. INT_MAX and INT_MIN end at the bounds without
    // wrapping.
    const Case cases[] = {
        {"F at 636, step 8", TRACK_X, 636, false, true, 'F', 640},
        {"E at 3, step 8", TRACK_Y, 3, false, true, 'E', 0},
        {"D at 479, step 8", TRACK_Y, 479, false, true, 'D', 480},
        {"S at 1000", TRACK_X, 1000, false, false, 'S', 999},
        {"S at -5 stays below", TRACK_X, -5, false, false, 'S', 0},
        {"F at -5", TRACK_X, -5, false, false, 'F', -4},
        {"Shift S at 10", TRACK_WIDTH, 10, true, false, 'S', 10},
        {"Shift S at 426", TRACK_WIDTH, 426, true, false, 'S', 425},
        {"Shift F at 426", TRACK_WIDTH, 426, true, false, 'F', 300},
        {"Shift E at 12, step 8", TRACK_HEIGHT, 12, true, true, 'E', 10},
        {"Shift D at 299, step 8", TRACK_HEIGHT, 299, true, true, 'D', 300},
        {"Shift D at 5 (below range)", TRACK_HEIGHT, 5, true, false, 'D', 6},
        {"F at INT_MAX", TRACK_X, 2147483647, false, true, 'F', 640},
        {"S at INT_MIN", TRACK_X, -2147483647 - 1, false, true, 'S', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset clears the Shift and Space modes that the previous case may have left on.
        test::reset_plugin();
        open(64, 48, 8);
        host().drag_track(c.track, c.start);
        if (c.shift) {
            down(VK_SHIFT);
        }
        if (c.coarse) {
            down(VK_SPACE);
        }
        // Only the moved track may differ, and every other control must keep its value.
        std::vector<int> want = tracks();
        want[c.track] = c.want;
        const int updates = host().window_updates();
        EXPECT_EQ(down(c.key), 1);
        EXPECT_EQ(tracks(), want);
        EXPECT_EQ(host().window_updates(), updates + 1) << "the window is refreshed";
        EXPECT_EQ(test::table_bytes(), std::vector<unsigned char>(sizeof region_table, 0))
            << "keys never touch the table";
    }
}

// The step starts at 1, so F moves x from 0 to 1. Space makes the step 8, giving 9, and a second
// Space returns it to 1, giving 10. Shift switches F to width, 20 to 21, and stays on until its
// own key-up.
TEST_F(WindowTest, SpaceTogglesTheStepAndShiftUpReturnsToMoving)
{
    down('F');
    EXPECT_EQ(host().track(TRACK_X), 1);
    down(VK_SPACE);
    down('F');
    EXPECT_EQ(host().track(TRACK_X), 9);
    down(VK_SPACE);
    down('F');
    EXPECT_EQ(host().track(TRACK_X), 10) << "two presses of Space bring the step back to 1";

    down(VK_SHIFT);
    down('F');
    EXPECT_EQ(host().track(TRACK_WIDTH), 21);
    EXPECT_EQ(send(WM_KEYUP, 'F'), 0);
    down('F');
    EXPECT_EQ(host().track(TRACK_WIDTH), 22) << "a key-up of another key keeps Shift";
    EXPECT_EQ(send(WM_KEYUP, VK_SHIFT), 0);
    down('F');
    EXPECT_EQ(host().track(TRACK_X), 11);
    EXPECT_EQ(host().track(TRACK_WIDTH), 22);
}

// Shift and Space only set a mode, and G is not a bound key; each key-down still returns 1.
// Key-ups and the other messages return 0, and none of them refresh the window or ask the host for
// a frame.
TEST_F(WindowTest, KeysAndMessagesThatChangeNoControl)
{
    const std::vector<int> before = tracks();
    struct Case {
        UINT message;
        WPARAM wparam;
        BOOL result;
    };
    for (const Case& c :
         {Case{WM_KEYDOWN, VK_SHIFT, 1}, Case{WM_KEYDOWN, 'G', 1}, Case{WM_KEYDOWN, VK_SPACE, 1},
          Case{WM_KEYUP, 'F', 0}, Case{WM_KEYUP, VK_SHIFT, 0}, Case{WM_USER + 106, 'F', 0},
          Case{WM_USER + 109, 0, 0}, Case{0x0200, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.message) + "/" + std::to_string(c.wparam));
        EXPECT_EQ(send(c.message, c.wparam), c.result);
        EXPECT_EQ(tracks(), before);
        EXPECT_EQ(host().window_updates(), 0);
        EXPECT_TRUE(host().set_frame_requests().empty());
    }
}

// The plug-in's frame globals are set by hand here, since no processing call runs before the first
// key.
TEST_F(WindowTest, LeftAndRightStepThroughTheHost)
{
    previous_frame = 0;
    EXPECT_EQ(down(VK_LEFT), 1);
    EXPECT_EQ(host().set_frame_requests(), std::vector<int>{-1}) << "no bound test on frame 0";
    EXPECT_EQ(current_frame, 0) << "the host's answer is taken";

    // Each Right asks the host for the frame after current_frame, so the requests read 1, then 2.
    down(VK_RIGHT);
    down(VK_RIGHT);
    EXPECT_EQ(host().set_frame_requests(), (std::vector<int>{-1, 1, 2}));
    EXPECT_EQ(current_frame, 2);
    EXPECT_EQ(host().frame(), 2);
    EXPECT_EQ(previous_frame, 0) << "the processing call sees the step";
    EXPECT_EQ(host().window_updates(), 0);

    // Starting from frame 2, ten presses go past the last of the clip's 8 frames; the host refuses
    // each step after frame 7.
    for (int i = 0; i < 10; i++) {
        down(VK_RIGHT);
    }
    EXPECT_EQ(current_frame, 7) << "the host stops at the last frame and says so";
}

class RegionFileCommands : public WindowTest {
  protected:
    test::TempDir dir;
};

TEST_F(RegionFileCommands, ExportAndImportThroughTheDialogs)
{
    // A nonzero entry away from frame 0 shows that the export carries the whole table, not just
    // the current entry.
    region_table[3].x = 77;
    region_table[3].flags = 0x40 | REGION_BLACK;
    const auto saved = test::table_bytes();
    const fs::path file = dir / "VLPT-V.dat";

    host().queue_dialog(file.string());
    EXPECT_EQ(send(WM_FILTER_EXPORT), 0);
    EXPECT_EQ(host().dialog_filter(), "*.*");
    EXPECT_EQ(host().dialog_default(), "VLPT-V.dat");
    EXPECT_EQ(fs::file_size(file), 160000u);

    // The table is zeroed first, so only the import can bring the saved bytes back.
    std::memset(region_table, 0, sizeof region_table);
    host().queue_dialog(file.string());
    EXPECT_EQ(send(WM_FILTER_IMPORT), 0);
    EXPECT_EQ(test::table_bytes(), saved);
    EXPECT_EQ(host().window_updates(), 0) << "import refreshes nothing";
    EXPECT_EQ(host().track(TRACK_X), 0) << "import leaves the controls";
}

TEST_F(RegionFileCommands, CancelledDialogsChangeNothing)
{
    region_table[0].x = 5;
    const auto before = test::table_bytes();
    const int reports = host_file_failure_count();
    for (UINT command : {WM_FILTER_IMPORT, WM_FILTER_EXPORT}) {
        // A nullopt answer acts as the user cancelling, so neither command may write a file or
        // change the table.
        host().queue_dialog(std::nullopt);
        EXPECT_EQ(send(command), 0);
    }
    EXPECT_EQ(host().pending_dialogs(), 0u);
    EXPECT_EQ(test::table_bytes(), before);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(host_file_failure_count(), reports) << "a cancel is not a failure";
}

TEST_F(RegionFileCommands, FailuresAreReportedToTheUser)
{
    region_table[0].x = 5;
    const auto before = test::table_bytes();
    const fs::path previous = dir / "VLPT-V.dat";
    // The existing file holds the 8 bytes of "previous".
    std::ofstream(previous) << "previous";
    // A directory occupies the name that export writes first, so the export fails before it can
    // replace the existing file.
    fs::create_directory(dir / "VLPT-V.dat.vlptv-tmp");
    const int reports = host_file_failure_count();

    host().queue_dialog(previous.string());
    EXPECT_EQ(send(WM_FILTER_EXPORT), 0);
    EXPECT_EQ(host_file_failure_count(), reports + 1);
    EXPECT_EQ(host_last_file_failure(), REGION_FILE_EXPORT);
    EXPECT_EQ(fs::file_size(previous), 8u) << "the previous file is intact";

    // Importing a file that does not exist is counted as an import failure and leaves the table as
    // it was.
    host().queue_dialog((dir / "missing.dat").string());
    EXPECT_EQ(send(WM_FILTER_IMPORT), 0);
    EXPECT_EQ(host_file_failure_count(), reports + 2);
    EXPECT_EQ(host_last_file_failure(), REGION_FILE_IMPORT);
    EXPECT_EQ(test::table_bytes(), before);
}

} // namespace
