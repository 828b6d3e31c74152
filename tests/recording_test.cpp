/*
 * Tests how a processing call moves values between the host's controls (six tracks and five flag
 * checks) and the region table entry of the frame it lands on. `prepare` sets up a state where the
 * table is already filled and the last call was on frame `from`, sets the controls and one entry,
 * and moves the host to `to`. `show` then runs the call, and each case states whether the entry
 * was loaded into the controls, the controls were stored into the entry, or neither changed.
 * Further tests cover the first call on a fresh table, jumps, check value 2, repeated redraws,
 * 16-bit field width and frame numbers at the int limits.
 */
#include <gtest/gtest.h>

#include <climits>

#include "plugin_fixture.h"
#include "region/recording.h"

namespace {

// Controls and an entry that differ in every pair.
const int controls[TRACK_N] = {100, 50, 30, 40, 6, 2};
// Bits 0, 1 and 4 are on, so 1 + 2 + 16 = 0x13, in the order `values_of` unpacks the flags into
// checks.
const int control_checks[5] = {1, 1, 0, 0, 1}; // flags 0x13
const REGION entry{7, 8, 9, 10, 11, 3, 0x45};  // bit 6 set, as an imported file may have it
// The controls as an entry; bit 6 is ignored by the comparison, so this compares equal.
const REGION entry_equal_to_controls{100, 50, 30, 40, 6, 2, 0x13 | 0x40};

// LOADED means the entry went into the controls, STORED means the controls went into the entry,
// NOTHING means neither changed.
enum Outcome { LOADED, STORED, NOTHING };

class RecordingTest : public test::PluginTest {
  protected:
    // The table is already filled; the previous processing call was on frame `from`.
    void prepare(int from, int to, const REGION& e)
    {
        sim::Host& h = open(32, 32, 100);
        // Zero marks the table as already filled, so the call does not overwrite it with the
        // first-call fill (see region_table_test).
        table_pending = 0;
        // Setting both to `from` makes the step the call sees equal to `to - from`.
        previous_frame = current_frame = from;
        // Only this entry is set; the loop at the end of SwitchTable expects every other entry to
        // stay zero.
        region_table[to] = e;
        for (int i = 0; i < TRACK_N; i++) {
            h.drag_track(i, controls[i]);
        }
        for (int k = 0; k < 5; k++) {
            h.set_check(CHECK_FIRST_FLAG + k, control_checks[k]);
        }
        h.seek(to);
    }

    // Tracks first, then the five flag checks, in the same order as `values_of`, so the two
    // vectors compare element by element.
    std::vector<int> control_values()
    {
        std::vector<int> v;
        for (int i = 0; i < TRACK_N; i++) {
            v.push_back(host().track(i));
        }
        for (int k = 0; k < 5; k++) {
            v.push_back(host().check(CHECK_FIRST_FLAG + k));
        }
        return v;
    }

    static std::vector<int> values_of(const REGION& e)
    {
        std::vector<int> v = {e.x, e.y, e.width, e.height, e.cell, e.blur_level};
        for (int k = 0; k < 5; k++) {
            // Only bits 0 to 4 become checks, so bit 6 of an entry never shows here; that is why
            // `entry_equal_to_controls` counts as equal.
            v.push_back((e.flags >> k) & 1);
        }
        return v;
    }
};

TEST_F(RecordingTest, SwitchTable)
{
    struct Case {
        const char* what;
        // `write`, `auto_write` and `auto_read` are check values set before the call; `want_write`
        // is the write check expected after it.
        int write, auto_write, auto_read, from, to;
        bool equal;
        Outcome want;
        int want_write;
    };
    // In these cases, with write on, only a step back with auto-read loads, and it clears write;
    // every other write-on case stores. With write off, a call on the same frame stores and turns
    // write on when auto-write is on and the entry differs; any move loads.
    const Case cases[] = {
        {"write, auto-read, back", 1, 1, 1, 40, 39, false, LOADED, 0},
        {"write, auto-read, forward", 1, 0, 1, 10, 11, false, STORED, 1},
        {"write, auto-read, same", 1, 1, 1, 10, 10, false, STORED, 1},
        {"write, no auto-read, back", 1, 1, 0, 40, 39, false, STORED, 1},
        {"write, no auto-read, forward", 1, 0, 0, 10, 11, false, STORED, 1},
        {"write, no auto-read, same", 1, 0, 0, 10, 10, false, STORED, 1},
        {"auto-write, back", 0, 1, 0, 40, 39, false, LOADED, 0},
        {"auto-write, forward jump", 0, 1, 1, 10, 40, false, LOADED, 0},
        {"auto-write, same, differs", 0, 1, 1, 10, 10, false, STORED, 1},
        {"auto-write, same, equal but bit 6", 0, 1, 1, 10, 10, true, NOTHING, 0},
        {"no auto-write, back", 0, 0, 1, 40, 39, false, LOADED, 0},
        {"no auto-write, forward", 0, 0, 0, 10, 11, false, LOADED, 0},
        {"no auto-write, same, differs", 0, 0, 1, 10, 10, false, NOTHING, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh plugin, so no table or frame state carries over from the
        // previous case.
        test::reset_plugin();
        const REGION e = c.equal ? entry_equal_to_controls : entry;
        prepare(c.from, c.to, e);
        host().set_check(CHECK_WRITE, c.write);
        host().set_check(CHECK_AUTO_WRITE, c.auto_write);
        host().set_check(CHECK_AUTO_READ, c.auto_read);
        // Captured before the call, so STORED and NOTHING can check that the controls were left as
        // set.
        const std::vector<int> before = control_values();
        host().show();

        EXPECT_EQ(host().check(CHECK_WRITE), c.want_write);
        EXPECT_EQ(current_frame, c.to);
        EXPECT_EQ(previous_frame, c.to);
        const REGION& now = region_table[c.to];
        switch (c.want) {
        case LOADED:
            EXPECT_EQ(control_values(), values_of(e));
            // A raw byte comparison, so bit 6 of the entry's flags must also survive a load.
            EXPECT_EQ(std::memcmp(&now, &e, sizeof e), 0) << "the entry is not overwritten";
            break;
        case STORED:
            EXPECT_EQ(control_values(), before);
            EXPECT_EQ(values_of(now), before);
            // The stored flags are exactly 0x13, so bit 6 of the old entry is dropped.
            EXPECT_EQ(now.flags, 0x13u) << "a store writes only the five meaningful bits";
            break;
        case NOTHING:
            EXPECT_EQ(control_values(), before);
            EXPECT_EQ(std::memcmp(&now, &e, sizeof e), 0);
            break;
        }
        // ASSERT ends the case at the first other entry found changed.
        for (int f = 0; f < REGION_TABLE_SIZE; f++) {
            if (f != c.to) {
                ASSERT_EQ(values_of(region_table[f]), values_of(REGION{})) << "entry " << f;
            }
        }
    }
}

TEST_F(RecordingTest, FirstCallAtFrameZeroStoresTheDefaultControls)
{
    sim::Host& h = open(640, 480, 30);
    h.show();
    EXPECT_EQ(h.check(CHECK_WRITE), 1);
    EXPECT_EQ(values_of(region_table[0]), (std::vector<int>{0, 0, 20, 50, 8, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(region_table[0].flags, 1u);
    // 213 is the fill's x for a 640-wide image (640 / 3), so entry 1 still holds the fill.
    EXPECT_EQ(region_table[1].x, 213) << "only the current entry changes";
}

TEST_F(RecordingTest, FirstCallAtFrame25LoadsTheFill)
{
    sim::Host& h = open(640, 480, 30);
    h.set_check(CHECK_WRITE, 0);
    h.go_to(25);
    EXPECT_EQ(h.check(CHECK_WRITE), 0);
    // Write is off, so the jump to 25 loads entry 25, which still holds the 640 x 480 fill.
    EXPECT_EQ(control_values(), values_of(REGION{213, 160, 213, 160, 4, 1, 1}));
}

TEST_F(RecordingTest, JumpWithWriteOnStoresOnlyTheFrameArrivedAt)
{
    sim::Host& h = open(32, 32, 50);
    h.go_to(10);
    h.set_check(CHECK_WRITE, 1);
    h.drag_track(TRACK_X, 3);
    h.go_to(40);
    EXPECT_EQ(region_table[40].x, 3);
    // 10 is the fill's x for a 32-wide image (32 / 3); the entries between 10 and 40 keep it.
    for (int f = 11; f < 40; f++) {
        ASSERT_EQ(region_table[f].x, 10) << "entry " << f << " is passed over";
    }
}

TEST_F(RecordingTest, CheckValueOfTwoIsStoredAsOne)
{
    sim::Host& h = open(32, 32, 5);
    h.show();
    // The check is stored as a single bit, so 2 becomes the REGION_BLUR bit.
    h.set_check(CHECK_BLUR, 2);
    h.show();
    EXPECT_EQ(region_table[0].flags, REGION_ENABLE | REGION_BLUR);
    h.set_check(CHECK_WRITE, 0);
    h.go_to(1);
    // With write off, stepping back to 0 loads the stored entry, and the check comes back as 1.
    h.go_to(0);
    EXPECT_EQ(h.check(CHECK_BLUR), 1);
}

TEST_F(RecordingTest, RedrawsWithWriteOnKeepStoringTheSameValues)
{
    sim::Host& h = open(32, 32, 5);
    h.show();
    const REGION first = region_table[0];
    for (int i = 0; i < 3; i++) {
        h.show();
    }
    EXPECT_EQ(std::memcmp(&region_table[0], &first, sizeof first), 0);
    h.drag_track(TRACK_Y, 7);
    h.show();
    EXPECT_EQ(region_table[0].y, 7);
}

TEST_F(RecordingTest, TrackValuesKeepTheirLowSixteenBits)
{
    sim::Host& h = open(32, 32, 5);
    h.show();
    // 70000 is 0x11170; a 16-bit field keeps 0x1170, which is 4464.
    h.drag_track(TRACK_X, 70000); // 0x11170
    h.show();
    EXPECT_EQ(region_table[0].x, 0x1170);
    // Set directly in the table; with write off, the move to frame 1 loads it into the width
    // track.
    region_table[1].width = -5;
    h.set_check(CHECK_WRITE, 0);
    h.go_to(1);
    EXPECT_EQ(h.track(TRACK_WIDTH), -5) << "fields widen with their sign";
}

} // namespace

// Found by the random sessions: a host frame number near the int limits made the difference
// overflow. The poll keeps the sign (the call is then turned away by the processing).
TEST_F(RecordingTest, FrameNumbersAtTheIntLimitsKeepTheSignOfTheStep)
{
    sim::Host& h = open(8, 8, 4);
    struct Case {
        int previous, reported, sign;
    } cases[] = {{3, INT_MIN, -1}, {0, INT_MIN, -1}, {9999, INT_MAX, 1}, {0, INT_MAX, 1}};
    for (const Case& c : cases) {
        previous_frame = c.previous;
        h.set_reported_frame(c.reported);
        const int d = poll_frame_change(&h.filter(), &h.proc_info());
        // Reduces `d` to -1, 0 or 1, so only the direction is compared.
        EXPECT_EQ((d > 0) - (d < 0), c.sign) << c.previous << " to " << c.reported;
    }
}
