// The watch that checks every processing call of the random sessions and the fuzzers: each kind
// of fault it exists for, planted around the plug-in's callbacks, fails on the call that made
// it with a message that says what went wrong (a change between calls is named after the call
// before it).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "plugin/controls.h"
#include "tests/plugin_fixture.h"
#include "tests/watch.h"

namespace {

// The plug-in's callbacks, and a fault to plant after each call of them (none when empty).
BOOL (*plugin_proc)(FILTER*, FILTER_PROC_INFO*) = nullptr;
// start saves the plug-in's real callbacks here before replacing them in the filter; the faulty_
// wrappers call through these pointers.
BOOL (*plugin_window)(HWND, UINT, WPARAM, LPARAM, void*, FILTER*) = nullptr;
std::function<void(FILTER*, FILTER_PROC_INFO*)> proc_fault;
std::function<void()> window_fault;

// The plug-in runs first and the fault second, so the fault acts on what the call itself wrote.
// Because the wrappers are installed before the Watch attaches, the watch sees the fault as part
// of the processing call.
BOOL faulty_proc(FILTER* fp, FILTER_PROC_INFO* fpip)
{
    const BOOL result = plugin_proc(fp, fpip);
    if (proc_fault) {
        proc_fault(fp, fpip);
    }
    return result;
}

// A fault planted here runs after a window message, between processing calls, so the watch reports
// it under the number of the call before it.
BOOL faulty_window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp, FILTER* fp)
{
    const BOOL result = plugin_window(hwnd, message, wparam, lparam, editp, fp);
    if (window_fault) {
        window_fault();
    }
    return result;
}

class WatchTest : public test::PluginTest {
  protected:
    // A 64 x 48 clip in a 70 x 50 buffer, its callbacks wrapped, then watched; unless the
    // fault is for the first call, one call made as the plug-in made it: the table is filled,
    // entry 0 takes the default controls (0, 0, 20, 50, 8, 1, enabled) and "write" turns on.
    void start(bool first_call_faulty)
    {
        // The reset and the cleared faults make the single call in start behave as the plug-in
        // alone would, so the table fill and entry 0 match the defaults.
        test::reset_plugin();
        proc_fault = nullptr;
        window_fault = nullptr;
        sim::Host& h = open(64, 48, 4, 70, 50);
        // These must be saved before the filter's pointers are replaced; otherwise the wrappers
        // would call themselves.
        plugin_proc = h.filter().func_proc;
        plugin_window = h.filter().func_WndProc;
        h.filter().func_proc = faulty_proc;
        h.filter().func_WndProc = faulty_window;
        watch_ = std::make_unique<test::Watch>(h);
        // When the first call is the faulty one, no call is made here, and the case's own act
        // becomes processing call 1, the call that fills the table.
        if (!first_call_faulty) {
            h.show();
            ASSERT_EQ(watch_->failure(), "");
        }
    }

    void TearDown() override
    {
        // Clearing the faults keeps them from running in calls made by later tests.
        proc_fault = nullptr;
        window_fault = nullptr;
    }

    std::unique_ptr<test::Watch> watch_;
};

TEST_F(WatchTest, NamesTheCallAndTheFault)
{
    struct Case {
        const char* name;
        std::function<void(FILTER*, FILTER_PROC_INFO*)> proc_fault;
        std::function<void()> window_fault;
        std::function<void(sim::Host&)> act;
        const char* failure;
        bool first_call = false;
    };
    const Case cases[] = {
        {"an entry changed by the call that fills the table",
         [](FILTER*, FILTER_PROC_INFO*) { region_table[9999].cell = 5; }, nullptr,
         [](sim::Host& h) { h.show(); },
         "processing call 1: entry 9999 is {x 21, y 16, width 21, height 16, cell 5, blur 1, "
         "flags 1}, not {x 21, y 16, width 21, height 16, cell 4, blur 1, flags 1} (frame 0)",
         true},
        {"an entry written to the frame after the current one",
         [](FILTER*, FILTER_PROC_INFO*) {
             // During the call for frame 1, frame 1's entry is written with the default controls
             // and then copied into entry 2, the entry for the next frame, which must still hold
             // its fill.
             region_table[current_frame + 1] = region_table[current_frame];
         },
         nullptr, [](sim::Host& h) { h.go_to(1); },
         "processing call 2: entry 2 is {x 0, y 0, width 20, height 50, cell 8, blur 1, flags 1}, "
         "not {x 21, y 16, width 21, height 16, cell 4, blur 1, flags 1} (frame 1)"},
        {"a field stored without its sign",
         [](FILTER*, FILTER_PROC_INFO*) { region_table[current_frame].x &= 0x7fff; }, nullptr,
         [](sim::Host& h) {
             // x = -5 is 0xfffb in 16 bits, and masking with 0x7fff leaves 0x7ffb, which is 32763,
             // the value the message shows.
             h.drag_track(TRACK_X, -5);
             h.show();
         },
         "processing call 2: entry 0 is {x 32763, y 0, width 20, height 50, cell 8, blur 1, "
         "flags 1}, not {x -5, y 0, width 20, height 50, cell 8, blur 1, flags 1} (frame 0)"},
        {"a pixel changed right of the rectangle and its outline",
         [](FILTER*, FILTER_PROC_INFO* fpip) { fpip->ycp_edit[10 * fpip->max_w + 21].y ^= 1; },
         nullptr, [](sim::Host& h) { h.show(); },
         "processing call 2: pixel 21, 10 changed outside the region {x 0, y 0, width 20, "
         "height 50, cell 8, blur 1, flags 1}"},
        {"a pixel changed in the buffer's margin, below the image",
         [](FILTER*, FILTER_PROC_INFO* fpip) { fpip->ycp_edit[49 * fpip->max_w + 69].cr ^= 1; },
         nullptr,
         [](sim::Host& h) {
             // With a height of 10, the region ends far above row 49; pixel 69, 49 is the buffer's
             // last pixel, outside the 64 x 48 image, and it must stay unchanged as well.
             h.drag_track(TRACK_HEIGHT, 10);
             h.show();
         },
         "processing call 2: pixel 69, 49 changed outside the region {x 0, y 0, width 20, "
         "height 10, cell 8, blur 1, flags 1}"},
        {"a pixel changed in a call turned away",
         [](FILTER*, FILTER_PROC_INFO* fpip) { fpip->ycp_edit[0].cb ^= 1; }, nullptr,
         [](sim::Host& h) {
             // A reported length of REGION_TABLE_SIZE frames turns the call away, so the message
             // shows an all-zero region and any changed pixel is a failure.
             h.set_reported_frame_count(REGION_TABLE_SIZE);
             h.show();
         },
         "processing call 2: pixel 0, 0 changed outside the region {x 0, y 0, width 0, height 0, "
         "cell 0, blur 0, flags 0} in a call that was turned away"},
        {"a control changed that the recording leaves alone",
         [](FILTER* fp, FILTER_PROC_INFO*) { fp->track[TRACK_Y] = 7; }, nullptr,
         [](sim::Host& h) { h.show(); },
         "processing call 2: controls are 0 7 20 50 8 1 / 1 1 1 1 1 1 0 0 0 0, not "
         "0 0 20 50 8 1 / 1 1 1 1 1 1 0 0 0 0"},
        {"an entry written while \"write\" is off",
         [](FILTER*, FILTER_PROC_INFO*) { region_table[0].y = 7; }, nullptr,
         [](sim::Host& h) {
             // With "write" off, the call may not change entry 0 at all.
             h.set_check(CHECK_WRITE, 0);
             h.show();
         },
         "processing call 2: entry 0 is {x 0, y 7, width 20, height 50, cell 8, blur 1, "
         "flags 1}, not {x 0, y 0, width 20, height 50, cell 8, blur 1, flags 1} (frame 0)"},
        {"the table changed by a key", nullptr, [] { region_table[9999].flags ^= REGION_BLACK; },
         [](sim::Host& h) { h.key_down('F'); },
         "processing call 1: the table changed between processing calls"},
        {"the current entry changed by a key, then overwritten by the call", nullptr,
         [] { region_table[0].cell = 3; }, [](sim::Host& h) { h.key_down('F'); },
         "processing call 1: the table changed between processing calls"},
    };
    // start runs again for every case, so no case sees the host, table or faults of the one before
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.first_call);
        proc_fault = c.proc_fault;
        window_fault = c.window_fault;
        c.act(host());
        EXPECT_EQ(watch_->failure(), c.failure);
    }
}

} // namespace
