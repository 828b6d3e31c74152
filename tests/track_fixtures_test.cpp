// The tracker's promise on clips made to be hard as real footage is, each with its known truth:
// the object covered on nearly every frame, nearly every frame it misses named in the summary,
// few covered frames named, and the same verdict when every keyframe moves by one pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/track_clips.h"

namespace {

struct Case {
    const char* name;
    std::function<test::Fixture()> make;
    double coverage; // the least share of the frames covered
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

using test::frames_text;

void print(const char* name, const char* keys, const test::Tracked& t)
{
    std::printf("%s, keyframes %s: covered %.1f %%, uncovered named %.1f %%, covered frames "
                "flagged %.1f %%; uncovered:%s\n",
                name, keys, 100 * t.coverage, 100 * t.named(), 100 * t.false_alarms(),
                frames_text(t.uncovered).c_str());
}

class TrackFixture : public ::testing::TestWithParam<Case> {};

TEST_P(TrackFixture, CoveredNamedAndSteady)
{
    const test::Fixture f = GetParam().make();
    const test::Tracked t = test::track_clip(f.clip, f.key_frames);
    print(f.name, "as drawn", t);
    EXPECT_GE(t.coverage, GetParam().coverage) << "uncovered:" << frames_text(t.uncovered);
    EXPECT_GE(t.named(), 0.95) << "uncovered, not flagged:" << frames_text(t.unflagged_uncovered);
    EXPECT_LE(t.false_alarms(), 0.15) << "covered but flagged:" << frames_text(t.flagged_covered);

    // Every keyframe one pixel to the right and down: the same verdict within a point.
    const test::Tracked moved = test::track_clip(f.clip, f.key_frames, {}, 0, -1, {1, 1});
    print(f.name, "moved by a pixel", moved);
    EXPECT_LT(std::abs(moved.coverage - t.coverage), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TrackFixture,
    ::testing::Values(Case{"BehindAnOccluder", [] { return test::behind_occluder(); }, 0.97},
                      Case{"LookAlikeCrossing", [] { return test::lookalike_crossing(); }, 0.97},
                      Case{"FastZoom", [] { return test::fast_zoom(); }, 0.90},
                      Case{"LeavesTheBackground", [] { return test::leaves_background(); }, 0.97}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
