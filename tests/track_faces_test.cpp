// --faces: the cascades on a drawn face, the relation between a detector's box and the user's,
// and a clip tracked from detections alone across a cut.
#include <gtest/gtest.h>

#include "tests/track_clips.h"
#include "tools/common/failure.h"
#include "tools/track/faces.h"

namespace {

using namespace tools::tracking;

const test::Clip& faces()
{
    static const test::Clip clip = test::face_clip();
    return clip;
}

using test::frames_text;

TEST(TrackFaces, TheDrawnFaceIsFound)
{
    // The fixture itself: the detectors see the drawn face on both sides of the cut, where it
    // is, and nothing on a frame without it. (Frame 75, the cut's, also shows the face of
    // frame 74 faintly: the clip's shutter spans the cut.)
    FaceFinder finder;
    for (int n : {0, 40, 74, 76, 110, 149}) {
        const std::vector<Box> all = finder.find_all(faces().frames[static_cast<size_t>(n)]);
        ASSERT_EQ(all.size(), 1u) << "frame " << n;
        const Box* found = &all.front();
        // The detector's box lies on the head and spans half its width or more.
        const cv::Rect2d truth = faces().truth[static_cast<size_t>(n)];
        EXPECT_GT((*found & truth).area(), 0.9 * found->area()) << "frame " << n;
        EXPECT_GT(found->width, 0.5 * truth.width) << "frame " << n;
    }
    const test::Clip empty = test::face_clip(1, -1);
    cv::Mat background = empty.frames[0].clone();
    background(cv::Rect(empty.truth[0]) & cv::Rect(0, 0, 640, 360))
        .setTo(cv::Scalar(110, 120, 100));
    EXPECT_TRUE(finder.find_all(background).empty());
}

TEST(TrackFaces, WholeClipFromDetectionsAlone)
{
    FaceFinder finder;
    EngineOptions options;
    options.faces = &finder;
    const test::Tracked t = test::track_clip(faces(), {}, options);
    std::printf("faces: head covered on %.4f of the frames, uncovered:%s, tracks started from "
                "faces: %zu\n",
                t.coverage, frames_text(t.uncovered).c_str(), t.result.anchors.size());
    EXPECT_GE(t.coverage, 0.98) << "uncovered:" << frames_text(t.uncovered);
    // A track starts after the cut, from a face found on the cut's frame or soon after.
    bool after_cut = false;
    for (const Anchor& a : t.result.anchors) {
        EXPECT_FALSE(a.user);
        after_cut = after_cut || (a.frame >= 75 && a.frame < 80);
    }
    EXPECT_TRUE(after_cut);
}

TEST(TrackFaces, DetectionRestartsADriftedTrack)
{
    // The face jumps 260 pixels on frame 40 without a cut: the track stays behind and a
    // detection on the grid of every 5 frames from the first starts a new one: on frame 40, or
    // on 45 when the detector also sees the faint face frame 40 still shows where it was (the
    // clip's shutter spans the jump) and takes the track to be on it.
    FaceFinder finder;
    EngineOptions options;
    options.faces = &finder;
    const test::Clip clip = test::face_clip(60, -1, 40);
    const test::Tracked t = test::track_clip(clip, {}, options);
    std::vector<int> starts;
    for (const Anchor& a : t.result.anchors) {
        starts.push_back(a.frame);
    }
    EXPECT_TRUE(std::find(starts.begin(), starts.end(), 40) != starts.end() ||
                std::find(starts.begin(), starts.end(), 45) != starts.end())
        << frames_text(starts);
    EXPECT_GE(t.coverage, 0.95) << "uncovered:" << frames_text(t.uncovered);

    // Without restarts on a drift, what the track misses after the jump is named all the same:
    // the box left behind looks unlike the face (but on frame 40, where the face it was on
    // still shows faintly).
    options.restart_iou = 0;
    const test::Tracked held = test::track_clip(clip, {}, options);
    std::printf("jump: coverage %.3f with restarts, %.3f without\n", t.coverage, held.coverage);
    std::vector<int> unnamed = held.unflagged_uncovered;
    std::erase(unnamed, 40);
    EXPECT_TRUE(unnamed.empty()) << "uncovered, not flagged:" << frames_text(unnamed);
}

TEST(TrackFaces, StaysOnTheKeyedFaceBesideALargerOne)
{
    // The user keys the smaller, moving face; the larger one beside it never takes the track.
    FaceFinder finder;
    EngineOptions options;
    options.faces = &finder;
    const test::Clip clip = test::face_clip(70, -1, -1, true);
    ASSERT_EQ(finder.find_all(clip.frames[0]).size(), 2u);
    const test::Tracked t = test::track_clip(clip, {0}, options);
    for (const Anchor& a : t.result.anchors) {
        EXPECT_GT((a.box & clip.truth[static_cast<size_t>(a.frame)]).area(), 0)
            << "frame " << a.frame;
    }
    EXPECT_GE(t.coverage, 0.95) << "uncovered:" << frames_text(t.uncovered);
}

TEST(TrackFaces, UserKeyframeTeachesTheBoxSize)
{
    // The user draws a box half again as wide and tall as the face on frame 0; faces found
    // after the cut are given boxes of the same proportion.
    FaceFinder finder;
    EngineOptions options;
    options.faces = &finder;
    const test::Clip& clip = faces();
    const auto grown = [](const cv::Rect2d& r) {
        return Box(r.x - r.width / 4, r.y - r.height / 4, r.width * 1.5, r.height * 1.5);
    };
    const std::unique_ptr<FrameStore> store = test::store_of(clip);
    const EngineResult r = run_engine(*store, {Anchor{0, grown(clip.truth[0]), true, 0}}, options);
    int after_cut = 0;
    for (const Anchor& a : r.anchors) {
        if (a.user || a.frame <= 75) {
            continue; // frame 75 also shows the face before the cut faintly (see above)
        }
        after_cut++;
        const Box expected = grown(clip.truth[static_cast<size_t>(a.frame)]);
        EXPECT_GT(iou(a.box, expected), 0.6) << "frame " << a.frame;
    }
    EXPECT_GE(after_cut, 1);
}

TEST(TrackFaces, RelationBetweenDetectorAndUserBoxes)
{
    FaceFinder finder;
    const Box d(100, 100, 40, 40);
    // Untaught: the whole head around the detector's box.
    EXPECT_EQ(finder.to_user(d), Box(87, 74, 66, 76));

    // Taught by two pairs: the average of their relations.
    finder.learn(Box(0, 0, 10, 10), Box(-5, 0, 20, 10));    // twice as wide, same centre
    finder.learn(Box(50, 50, 20, 20), Box(50, 40, 20, 40)); // twice as tall, same centre
    const FaceFinder::Relation r = finder.relation();
    EXPECT_DOUBLE_EQ(r.sw, 1.5);
    EXPECT_DOUBLE_EQ(r.sh, 1.5);
    EXPECT_DOUBLE_EQ(r.dx, 0.0);
    EXPECT_DOUBLE_EQ(r.dy, 0.0);
    // A pair that does not overlap is no relation at all.
    finder.learn(Box(0, 0, 10, 10), Box(300, 300, 10, 10));
    EXPECT_DOUBLE_EQ(finder.relation().sw, 1.5);
    const Box u = finder.to_user(d);
    EXPECT_DOUBLE_EQ(u.width, 60);
    EXPECT_DOUBLE_EQ(u.x + u.width / 2, 120);
}

TEST(TrackFaces, MissingCascadesFailByName)
{
    try {
        CascadeFaces cascades("/nonexistent/opencv4");
        ADD_FAILURE() << "no failure";
    } catch (const tools::Failure& f) {
        EXPECT_NE(std::string(f.what()).find("/nonexistent/opencv4/lbpcascades/"
                                             "lbpcascade_frontalface_improved.xml"),
                  std::string::npos)
            << f.what();
    }
}

} // namespace
