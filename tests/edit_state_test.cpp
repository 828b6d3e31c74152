// The editor's sidecar file: a later session gets the keyframes and flags back, and only when
// they still describe the table beside them.
#include <gtest/gtest.h>

#include "tests/plugin_fixture.h"
#include "tests/tool_run.h"
#include "tools/edit/files.h"
#include "tools/edit/sidecar.h"

namespace {

using tools::edit::EditState;

EditState worked_state()
{
    EditState s(tools::Table(REGION_TABLE_SIZE, REGION{}), 300);
    s.set_entry(0, REGION{1, 2, 30, 40, 8, 1, 3});
    s.set_entry(45, REGION{5, 6, 30, 40, 8, 1, 3});
    s.set_entry(46, REGION{5, 6, 30, 40, 8, 1, 3});
    tools::edit::TrackedStretch tracked{100, 140, {{120, REGION{9, 9, 9, 9, 8, 1, 3}}}, {}};
    // Flags are indexed from frame 100: frame 134 is slot 34, frame 140 is slot 40, and empty
    // strings mean no flag.
    tracked.flags.assign(41, "");
    for (int n = 120; n <= 134; n++) {
        tracked.flags[static_cast<size_t>(n - 100)] = "tracks disagree, cut";
    }
    tracked.flags[40] = "cut";
    s.apply_tracking(tracked);
    return s;
}

TEST(EditSidecar, KeyframesAndFlagsComeBackForTheSameTable)
{
    const EditState s = worked_state();
    const std::string text = tools::edit::encode_sidecar(s);
    // Adjacent keyframes 45 and 46 collapse into one range, and the tracked entry at 120 must not
    // appear on this line.
    EXPECT_NE(text.find("keyframes 0, 45-46\n"), std::string::npos) << text;
    // The fifteen frames 120..134 share one text and become one range line, and the unflagged
    // frames 135..139 write nothing between the two lines.
    EXPECT_NE(text.find("flagged 120-134 tracks disagree, cut\nflagged 140 cut\n"),
              std::string::npos)
        << text;
    std::string problem;
    const auto back = tools::edit::decode_sidecar(text, s.table(), problem);
    ASSERT_TRUE(back) << problem;
    EditState again(s.table(), 300);
    again.restore(back->keyframes, back->flags);
    EXPECT_EQ(again.keyframes(), s.keyframes());
    for (int n = 0; n < 300; n++) {
        EXPECT_EQ(again.flag(n), s.flag(n)) << n;
    }

    tools::Table changed = s.table();
    // Entry 200 is neither keyframed nor flagged, yet changing it must still make decoding refuse.
    changed[200].x = 1;
    EXPECT_FALSE(tools::edit::decode_sidecar(text, changed, problem));
    EXPECT_NE(problem.find("changed since"), std::string::npos);
    // Refused in turn: empty text, a wrong first line, a range end that is not a number, a
    // backward range, a flag line with no text, keyframe 10000, and an unknown line.
    for (const std::string bad :
         {"", "hello\n", "vlptv-edit 1\nkeyframes 3-x\n", "vlptv-edit 1\nkeyframes 9-3\n",
          "vlptv-edit 1\nflagged 5\n", "vlptv-edit 1\nkeyframes 10000\n", "vlptv-edit 1\nmore\n"}) {
        EXPECT_FALSE(tools::edit::decode_sidecar(bad, s.table(), problem)) << bad;
    }
}

TEST(EditSidecar, ATableChangedElsewhereLoadsWithoutItsOldKeyframes)
{
    test::TempDir dir;
    const std::string table = (dir / "t.dat").string();
    std::vector<std::string> notes;
    EditState s = tools::edit::load_state(table, 300, notes);
    ASSERT_EQ(notes.size(), 1u) << "a new table is said to be new";
    s.set_entry(7, REGION{1, 2, 30, 40, 8, 1, 3});
    tools::edit::save_state(s, table);

    notes.clear();
    EXPECT_EQ(tools::edit::load_state(table, 300, notes).keyframes(), std::vector<int>{7});
    EXPECT_TRUE(notes.empty());

    tools::Table other(REGION_TABLE_SIZE, REGION{});
    other[9] = REGION{1, 1, 5, 5, 8, 1, 3};
    test::put(dir / "t.dat", tools::encode_table(other)); // vlptv track wrote it meanwhile
    notes.clear();
    // The rewritten table loads as it is, entry 9 included, but the stale keyframes are dropped
    // and one note explains why.
    const EditState later = tools::edit::load_state(table, 300, notes);
    EXPECT_TRUE(later.keyframes().empty());
    EXPECT_EQ(later.table()[9].width, 5);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("changed since"), std::string::npos) << notes[0];
}

TEST(EditHistory, UndoAndRedoWalkEveryChangeAndKnowTheSavedState)
{
    EditState s(tools::Table(REGION_TABLE_SIZE, REGION{}), 50);
    s.set_entry(3, REGION{1, 1, 10, 10, 8, 1, 3});
    // The saved point follows the first set_entry, so undoing the toggle and the clear_entry
    // returns exactly to it.
    s.mark_saved();
    s.toggle_keyframe(3);
    s.clear_entry(4);
    EXPECT_TRUE(s.unsaved());
    EXPECT_TRUE(s.undo());
    EXPECT_TRUE(s.undo());
    EXPECT_FALSE(s.unsaved()) << "back at the saved state";
    EXPECT_TRUE(s.keyframe(3));
    EXPECT_TRUE(s.undo());
    // The third undo removes set_entry, leaving width 0 from the blank table; a fourth finds
    // nothing left.
    EXPECT_FALSE(s.undo());
    EXPECT_EQ(s.table()[3].width, 0);
    EXPECT_TRUE(s.redo());
    EXPECT_FALSE(s.unsaved());
    s.set_entry(10, REGION{}); // a new change drops what could be redone
    EXPECT_FALSE(s.can_redo());
    // The version is compared exactly, so any edit, undo or redo that bumps it a different number
    // of times fails here.
    EXPECT_EQ(s.version(), 1 + 3 + 3 + 1 + 1);
}

} // namespace
