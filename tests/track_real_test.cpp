// The tracker on fixtures made from real photographs (tests/track_real.h): a large box, and a
// cut between two real rooms whose colours are alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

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

namespace {

// Share of box b that lies inside a (1 for an empty b: nothing of it to hold).
double share_inside(const cv::Rect2d& a, const cv::Rect2d& b)
{
    return b.area() > 0 ? (a & b).area() / b.area() : 0.0;
}

// box grown by `share` of its width and height on each side.
cv::Rect2d grown(const cv::Rect2d& box, double share)
{
    return cv::Rect2d(box.x - share * box.width, box.y - share * box.height,
                      box.width * (1 + 2 * share), box.height * (1 + 2 * share));
}

} // namespace

// A second real object of about the keyed one's size (a cat's head) comes near the keyed box,
// passes over part of it (in front of it, or behind it) and goes on. A tracker drawn onto the
// cat used to take the written box with it: a box around both, hiding far more than the
// object. The written box stays on the keyed object: it covers the object on every frame (or
// the frame is flagged), it never holds more of the cat than the object's own mask can (the
// object's true box grown by the largest margin the command writes), it stays smaller than the box
// around both wherever that box is larger than any one-object mask, and the frames where the
// trackers followed the cat are flagged.
TEST(TrackReal, ASecondObjectNearIsNotEnclosed)
{
    // The largest box the command writes around the object alone: its box grown by twice
    // --margin (20 %, doubled when unsure) on each side, and a tenth more for the tracked box's
    // own error (a box is counted covering when it holds 95 % of the object).
    const double largest_margin = 2 * 0.20 + 0.1;
    for (const int variant : {0, 1}) {
        std::vector<cv::Rect2d> cat;
        const test::Fixture f = test::second_object_near(variant, &cat);
        const test::Tracked t = test::track_clip(f.clip, f.key_frames);
        print(f.name, t);
        EXPECT_TRUE(t.unflagged_uncovered.empty())
            << f.name << ", uncovered, not flagged:" << frames_text(t.unflagged_uncovered);
        std::vector<int> holds_cat, around_both, over, other_flagged;
        for (size_t i = 0; i < t.result.frames.size(); i++) {
            const int n = static_cast<int>(i);
            const REGION& e = t.table[i];
            const cv::Rect2d written(e.x, e.y, e.width, e.height);
            const cv::Rect2d& object = f.clip.truth[i];
            const cv::Rect2d one_object = grown(object, largest_margin);
            const double allowed = std::max(0.5, share_inside(one_object, cat[i]));
            if (object.area() > 0 && share_inside(written, cat[i]) > allowed) {
                holds_cat.push_back(n);
            }
            const cv::Rect2d both = object | cat[i];
            if (object.area() > 0 && both.area() > one_object.area() &&
                written.area() >= both.area()) {
                around_both.push_back(n);
            }
            if ((object & cat[i]).area() > 0) {
                over.push_back(n);
            }
            if (t.result.frames[i].flags & flag_other_object) {
                other_flagged.push_back(n);
            }
        }
        EXPECT_TRUE(holds_cat.empty())
            << f.name << ", the written box holds more of the cat than the object's mask could:"
            << frames_text(holds_cat);
        EXPECT_TRUE(around_both.empty())
            << f.name << ", a box around both objects:" << frames_text(around_both);
        // The crossing is named: among the frames where the cat is over the keyed box, the
        // user is sent to look at some.
        std::vector<int> named;
        std::set_intersection(over.begin(), over.end(), other_flagged.begin(), other_flagged.end(),
                              std::back_inserter(named));
        EXPECT_FALSE(named.empty()) << f.name << ", the cat is over the box on" << frames_text(over)
                                    << ", \"other object?\" on" << frames_text(other_flagged);
    }
}
