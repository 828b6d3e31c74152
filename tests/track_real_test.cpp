// The tracker on fixtures made from real photographs (tests/track_real.h): a large box, and a
// cut between two real rooms whose colours are alike.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/track_real.h"

namespace {

using namespace tools::tracking;

using test::frames_text;

void print(const char* name, const test::Tracked& t)
{
    std::printf("%s: covered %.1f %%, misses named %.1f %%, covered frames flagged %.1f %%, "
                "mask/object %.2f; uncovered:%s; flagged covered:%s\n",
                name, 100 * t.coverage, 100 * t.named(), 100 * t.false_alarms(), t.mask_per_object,
                frames_text(t.uncovered).c_str(), frames_text(t.flagged_covered).c_str());
}

std::vector<int> cuts_of(const test::Clip& clip)
{
    const std::unique_ptr<FrameStore> store = test::store_of(clip);
    std::vector<int> cuts;
    for (int n = store->first(); n <= store->last(); n++) {
        if (store->cut_before(n)) {
            cuts.push_back(n);
        }
    }
    return cuts;
}

TEST(TrackReal, ACutBetweenTwoRealRoomsEndsTheTracks)
{
    const test::Fixture f = test::cut_between_rooms();
    EXPECT_EQ(cuts_of(f.clip), std::vector<int>{60});
    const test::Tracked t = test::track_clip(f.clip, f.key_frames);
    print(f.name, t);
    EXPECT_TRUE(t.result.frames[60].flags & flag_cut) << flag_names(t.result.frames[60].flags);
    // Each shot from its own keyframe: the object covered on both sides, no box spanning the
    // two places it is in.
    EXPECT_GE(t.coverage, 0.97) << "uncovered:" << frames_text(t.uncovered);
    EXPECT_LE(t.mask_per_object, 2.5);
}

TEST(TrackReal, ALargeBoxIsCoveredAndNotLost)
{
    const test::Fixture f = test::large_box();
    const test::Tracked t = test::track_clip(f.clip, f.key_frames);
    print(f.name, t);
    EXPECT_GE(t.coverage, 0.97) << "uncovered:" << frames_text(t.uncovered);
    EXPECT_GE(t.named(), 0.95) << "uncovered, not flagged:" << frames_text(t.unflagged_uncovered);
    EXPECT_LE(t.false_alarms(), 0.15) << "covered but flagged:" << frames_text(t.flagged_covered);
    // The trackers hold it all the way: no frame is guessed.
    for (size_t i = 0; i < t.result.frames.size(); i++) {
        EXPECT_FALSE(t.result.frames[i].flags & flag_lost) << i;
    }
    EXPECT_LE(t.mask_per_object, 2.5);
    // The margin follows how unsure each box is: held both ways between the keyframes, the
    // mask is smaller than the 20 percent margin on every side alone would make it (1.4^2).
    EXPECT_LT(t.mask_per_object, 1.4 * 1.4);
}

// An object turned in the hand outgrows the box the trackers keep: the written box follows its
// outline, every frame whose written box leaves part of it out is named, and the frames it
// covers are not flagged for it.
TEST(TrackReal, ATurningBoxIsCoveredOrItsMissesNamed)
{
    for (const int variant : {0, 1}) {
        const test::Fixture f = test::turning_box(variant);
        const test::Tracked t = test::track_clip(f.clip, f.key_frames);
        print(f.name, t);
        EXPECT_GE(t.coverage, 0.9)
            << "variant " << variant << ", uncovered:" << frames_text(t.uncovered);
        EXPECT_GE(t.named(), 0.9) << "variant " << variant << ", uncovered, not flagged:"
                                  << frames_text(t.unflagged_uncovered);
        // Covered frames may still look unlike the keyframes (the box turned away): flagged so,
        // but not as leaving the object out.
        std::vector<int> said_outside;
        for (const int n : t.flagged_covered) {
            if (t.result.frames[static_cast<size_t>(n)].flags & flag_outgrown) {
                said_outside.push_back(n);
            }
        }
        EXPECT_LE(said_outside.size(), t.result.frames.size() / 20)
            << "variant " << variant << ", covered but \"outside\":" << frames_text(said_outside);
    }
}

} // namespace
