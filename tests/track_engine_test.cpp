// The tracking engine on clips whose true box is known on every frame; its rules (keyframes,
// directions, cuts, lost tracks, threads, failures) through a tracker whose answers are written
// in advance; and the pieces it is made of: the frame store with its shot cuts, the merging of
// the two directions, the order of the work.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "tests/track_clips.h"
#include "tools/common/failure.h"
#include "tools/track/engine.h"
#include "tools/track/schedule.h"

namespace {

using namespace tools::tracking;

using test::frames_text;

const test::Clip& moderate()
{
    static const test::Clip clip = test::patch_clip(test::moderate_plan());
    return clip;
}

const test::Clip& hard()
{
    static const test::Clip clip = test::patch_clip(test::hard_plan());
    return clip;
}

const test::Clip& demo()
{
    static const test::Clip clip = test::demo_clip();
    return clip;
}

Anchor key(const test::Clip& clip, int frame, int settings = 0)
{
    return Anchor{frame, Box(cv::Rect(clip.truth[static_cast<size_t>(frame)])), true, settings};
}

// Frames (from `first`) whose result has exactly these flags, or is reached / not reached.
std::vector<int> frames_where(const EngineResult& r, int first,
                              const std::function<bool(const FrameResult&)>& test)
{
    std::vector<int> frames;
    for (size_t i = 0; i < r.frames.size(); i++) {
        if (test(r.frames[i])) {
            frames.push_back(first + static_cast<int>(i));
        }
    }
    return frames;
}

std::vector<int> range(int a, int b)
{
    std::vector<int> v;
    for (int n = a; n <= b; n++) {
        v.push_back(n);
    }
    return v;
}

// ---- whole clips: coverage of the true box

TEST(TrackClips, ModerateClipWithKeyframes60Apart)
{
    const test::Tracked t = test::track_clip(moderate(), {0, 60, 120, 180});
    std::printf("moderate clip: coverage %.4f, uncovered:%s\n", t.coverage,
                frames_text(t.uncovered).c_str());
    EXPECT_GE(t.coverage, 0.98) << "uncovered:" << frames_text(t.uncovered);
}

TEST(TrackClips, HardClipIsCoveredOrFlagged)
{
    const test::Tracked t = test::track_clip(hard(), {0, 60, 120, 180});
    const int uncovered = static_cast<int>(t.uncovered.size());
    const int flagged_uncovered = uncovered - static_cast<int>(t.unflagged_uncovered.size());
    const int flagged = static_cast<int>(
        frames_where(t.result, 0, [](const FrameResult& r) { return r.flags != 0; }).size());
    std::printf("hard clip: coverage %.4f, uncovered:%s, of them flagged %d/%d; %d of %zu "
                "frames flagged\n",
                t.coverage, frames_text(t.uncovered).c_str(), flagged_uncovered, uncovered, flagged,
                t.result.frames.size());
    EXPECT_GE(t.coverage, 0.90) << "uncovered:" << frames_text(t.uncovered);
    EXPECT_GE(t.named(), 0.95) << "uncovered and not flagged:"
                               << frames_text(t.unflagged_uncovered);
    // Flags that name most of the video tell the user nothing.
    EXPECT_LE(t.false_alarms(), 0.15) << "covered but flagged:" << frames_text(t.flagged_covered);
}

TEST(TrackClips, DemoBallFromTwoKeyframesOnEveryFrame)
{
    const test::Tracked t = test::track_clip(demo(), {0, 119});
    EXPECT_TRUE(t.uncovered.empty()) << "uncovered:" << frames_text(t.uncovered);
}

// ---- the engine's rules, through a tracker whose answers are written in advance

// A plain picture per frame, grey, and another colour from frame `cut` on (a shot cut there).
std::unique_ptr<FrameStore> plain_store(int first, int last, int cut = -1)
{
    const cv::Size size(64, 48);
    auto store = std::make_unique<FrameStore>(size, size, first, last);
    for (int n = first; n <= last; n++) {
        store->add(cv::Mat(size, CV_8UC3,
                           cut >= 0 && n >= cut ? cv::Scalar(30, 60, 200) : cv::Scalar::all(128)));
    }
    return store;
}

// The box a scripted tracker reports on frame n after starting from `start` on frame s; nullopt
// where it gives up.
using Script = std::function<std::optional<cv::Rect>(int s, const cv::Rect& start, int n)>;

class ScriptedTracker : public Tracker {
  public:
    explicit ScriptedTracker(Script script) : script_(std::move(script)) {}
    void init(int n, const cv::Mat&, const cv::Rect& box) override
    {
        start_frame_ = n;
        start_ = box;
    }
    std::optional<cv::Rect> update(int n, const cv::Mat&) override
    {
        return script_(start_frame_, start_, n);
    }

  private:
    Script script_;
    int start_frame_ = 0;
    cv::Rect start_;
};

// The engine with scripted trackers: the main one, and a second one when given; plain pictures
// have no looks to judge by.
EngineOptions scripted(Script script, int threads = 0, Script second = {})
{
    EngineOptions options;
    options.threads = threads;
    options.tracker = "scripted";
    options.second = second ? "second" : "";
    options.looks = false;
    options.trackers = [script, second](const std::string& name) -> std::unique_ptr<Tracker> {
        EXPECT_TRUE(name == "scripted" || (second && name == "second")) << name;
        return std::make_unique<ScriptedTracker>(name == "second" ? second : script);
    };
    return options;
}

// The object stands still where the track started.
const Script still = [](int, const cv::Rect& start, int) { return start; };

// Gives up on frames from..to, whichever way it runs.
Script gone(int from, int to)
{
    return [=](int, const cv::Rect& start, int n) -> std::optional<cv::Rect> {
        if (n >= from && n <= to) {
            return std::nullopt;
        }
        return start;
    };
}

TEST(TrackEngine, KeyframesKeepTheirBoxesAndSettings)
{
    const std::unique_ptr<FrameStore> store = plain_store(0, 40);
    const Anchor a{5, Box(10, 5, 7.5, 6), true, 7};
    const Anchor b{30, Box(11, 5, 8, 6.25), true, 9};
    const EngineResult r = run_engine(*store, {b, a}, scripted(still)); // any order
    for (const Anchor& k : {a, b}) {
        const FrameResult& f = r.frames[static_cast<size_t>(k.frame)];
        EXPECT_TRUE(f.reached && f.keyframe) << k.frame;
        EXPECT_EQ(f.box, k.box) << k.frame;
        EXPECT_EQ(f.settings, k.settings) << k.frame;
        EXPECT_EQ(f.flags, 0u) << k.frame;
    }
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return f.keyframe; }),
              (std::vector<int>{5, 30}));
    // Frames before the first keyframe and after the last are tracked from it alone, and not
    // flagged for it.
    EXPECT_EQ(r.frames[0].settings, 7);
    EXPECT_EQ(r.frames[40].settings, 9);
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return f.flags != 0; }),
              std::vector<int>{});
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return !f.reached; }),
              std::vector<int>{});
    // Between the two, each frame takes the nearer keyframe's settings, ties the earlier's.
    EXPECT_EQ(r.frames[17].settings, 7);
    EXPECT_EQ(r.frames[18].settings, 9);
    EXPECT_EQ(r.anchors.size(), 2u);
}

TEST(TrackEngine, DirectionsBlendWhileCloseEncloseWhileNotAndTheStrayGivesWay)
{
    // Forward from 0 the box drifts 1 pixel a frame to the right; backward from 20 it stays.
    // While they overlap at IoU 0.8 or more they are blended (the nearer keyframe weighing
    // more), below that enclosed; where they lie apart, the backward track, which arrives on
    // the keyframe at 0, holds and the forward one is taken to have strayed: no flag.
    const Script drifting = [](int s, const cv::Rect& start, int n) -> std::optional<cv::Rect> {
        return n > s ? start + cv::Point(n - s, 0) : start;
    };
    const std::unique_ptr<FrameStore> store = plain_store(0, 20);
    const Box box(20, 20, 10, 10);
    const EngineResult r =
        run_engine(*store, {Anchor{0, box, true, 0}, Anchor{20, box, true, 1}}, scripted(drifting));
    for (int n = 1; n < 20; n++) {
        const FrameResult& f = r.frames[static_cast<size_t>(n)];
        const Box forward = box + cv::Point2d(n, 0);
        EXPECT_EQ(f.flags, 0u) << n;
        if (iou(forward, box) >= 0.8) {
            EXPECT_NEAR(f.box.x, 20 + n * (20 - n) / 20.0, 1e-9) << n;
        } else if (!apart(forward, box, 0.3)) {
            EXPECT_EQ(f.box, enclosing(forward, box)) << n;
        } else {
            EXPECT_EQ(f.box, box) << n;
        }
    }
}

TEST(TrackEngine, TrackStopsAtACut)
{
    // One keyframe before the cut at 20: the forward track ends there and nothing after the
    // cut is reached.
    const std::unique_ptr<FrameStore> store = plain_store(0, 30, 20);
    const EngineResult r = run_engine(*store, {Anchor{5, Box(5, 5, 10, 10)}}, scripted(still));
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return !f.reached; }), range(20, 30));
    EXPECT_EQ(r.frames[20].flags, flag_cut | flag_not_reached);
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return f.flags != 0; }), range(20, 30));
}

TEST(TrackEngine, BothSidesOfACutFromTheirOwnKeyframes)
{
    // Keyframes on both sides: each direction stops at the cut, the other covers the rest. A
    // frame followed one way only is less sure, but with nothing else against it not flagged;
    // the cut's own frame is.
    const std::unique_ptr<FrameStore> store = plain_store(0, 30, 20);
    const EngineResult r = run_engine(
        *store, {Anchor{10, Box(5, 5, 10, 10), true, 1}, Anchor{30, Box(30, 5, 10, 10), true, 2}},
        scripted(still));
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return !f.reached; }),
              std::vector<int>{});
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return f.flags != 0; }),
              std::vector<int>{20});
    EXPECT_EQ(r.frames[20].flags, unsigned{flag_cut});
    // Each frame from the only track that reached it, whichever keyframe is nearer.
    for (int n = 11; n < 30; n++) {
        EXPECT_EQ(r.frames[static_cast<size_t>(n)].settings, n < 20 ? 1 : 2) << n;
        EXPECT_LT(r.frames[static_cast<size_t>(n)].confidence, 1.0) << n;
    }
}

TEST(TrackEngine, AGapWhereBothTracksGaveUpIsBridgedAndFlaggedLost)
{
    // The tracker gives up on frames 20-24 from both sides: those frames get a box moved evenly
    // from the last one held (frame 19) to the next (25), flagged lost, at no confidence.
    const std::unique_ptr<FrameStore> store = plain_store(0, 44);
    const EngineResult r = run_engine(
        *store, {Anchor{0, Box(5, 5, 10, 10), true, 1}, Anchor{44, Box(25, 5, 10, 10), true, 2}},
        scripted(gone(20, 24)));
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return !f.reached; }),
              std::vector<int>{});
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return f.flags != 0; }), range(20, 24));
    for (int n : range(20, 24)) {
        const FrameResult& f = r.frames[static_cast<size_t>(n)];
        EXPECT_EQ(f.flags, unsigned{flag_lost}) << n;
        EXPECT_EQ(f.confidence, 0.0) << n;
        EXPECT_NEAR(f.box.x, 5 + 20.0 * (n - 19) / 6, 1e-9) << n;
        EXPECT_EQ(f.settings, n <= 22 ? 1 : 2) << n;
    }
    // The frames each side reached alone: their own keyframe's settings.
    for (int n : range(1, 19)) {
        EXPECT_EQ(r.frames[static_cast<size_t>(n)].settings, 1) << n;
    }
    for (int n : range(25, 43)) {
        EXPECT_EQ(r.frames[static_cast<size_t>(n)].settings, 2) << n;
    }
}

TEST(TrackEngine, ASecondTrackerElsewhereIsEnclosedAndNamed)
{
    // The main tracker drifts right 3 pixels a frame; the second stays. Once they lie apart the
    // second's box is enclosed too and the frame is flagged: the trackers disagree.
    const Script drifting = [](int s, const cv::Rect& start, int n) -> std::optional<cv::Rect> {
        return start + cv::Point(3 * (n - s), 0);
    };
    const std::unique_ptr<FrameStore> store = plain_store(0, 12);
    const Box box(5, 5, 10, 10);
    const EngineResult r = run_engine(*store, {Anchor{0, box}}, scripted(drifting, 0, still));
    for (int n = 1; n <= 12; n++) {
        const FrameResult& f = r.frames[static_cast<size_t>(n)];
        const Box main = box + cv::Point2d(3 * n, 0);
        EXPECT_EQ(f.box, iou(main, box) >= 0.8 ? main : enclosing(main, box)) << n;
        EXPECT_EQ(f.flags, apart(main, box, 0.3) ? unsigned{flag_disagree} : 0u) << n;
    }
}

TEST(TrackEngine, AMainTrackerThatLeapsAwayIsPutBackOnTheSecond)
{
    // The object drifts right 2 pixels a frame and both trackers follow; on frame 6 the main
    // one leaps 30 pixels (onto something else), the second keeps the course: the main tracker
    // starts again from the second's box, that frame flagged as another object perhaps.
    const Script steady = [](int s, const cv::Rect& start, int n) -> std::optional<cv::Rect> {
        return start + cv::Point(2 * (n - s), 0);
    };
    const Script leaping = [](int s, const cv::Rect& start, int n) -> std::optional<cv::Rect> {
        return start + cv::Point(2 * (n - s) + (n >= 6 && s < 6 ? 30 : 0), 0);
    };
    const std::unique_ptr<FrameStore> store = plain_store(0, 10);
    const Box box(5, 5, 10, 10);
    const EngineResult r = run_engine(*store, {Anchor{0, box}}, scripted(leaping, 0, steady));
    for (int n = 1; n <= 10; n++) {
        const FrameResult& f = r.frames[static_cast<size_t>(n)];
        EXPECT_EQ(f.box, box + cv::Point2d(2 * n, 0)) << n;
        EXPECT_EQ(f.flags, n == 6 ? unsigned{flag_other_object} : 0u) << n;
    }
}

TEST(TrackEngine, ABoxThatLeavesThePictureOrStartsTooSmallIsLost)
{
    const std::unique_ptr<FrameStore> store = plain_store(0, 20);
    // Moving 10 pixels a frame to the left from x = 30: on frame 4 it lies wholly outside.
    const Script leaving = [](int s, const cv::Rect& start, int n) -> std::optional<cv::Rect> {
        return start - cv::Point(10 * (n - s), 0);
    };
    const EngineResult r = run_engine(*store, {Anchor{0, Box(30, 5, 10, 10)}}, scripted(leaving));
    EXPECT_EQ(frames_where(r, 0, [](const FrameResult& f) { return !f.reached; }), range(4, 20));
    EXPECT_EQ(r.frames[4].flags, flag_lost | flag_not_reached);
    // A box under 2 pixels at the tracker's scale is not followed at all.
    const EngineResult tiny = run_engine(*store, {Anchor{10, Box(5, 5, 1, 8)}}, scripted(still));
    EXPECT_EQ(frames_where(tiny, 0, [](const FrameResult& f) { return f.reached; }),
              std::vector<int>{10});
}

// The same box, flags and settings on every frame.
void expect_same_frames(const EngineResult& a, const EngineResult& b)
{
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); i++) {
        EXPECT_EQ(a.frames[i].box, b.frames[i].box) << i;
        EXPECT_EQ(a.frames[i].flags, b.frames[i].flags) << i;
        EXPECT_EQ(a.frames[i].settings, b.frames[i].settings) << i;
    }
}

TEST(TrackEngine, SameResultOnOneThreadAndOnMany)
{
    // Runs finishing in any order (each waits a little, by its own start) give the same result.
    const Script uneven = [](int s, const cv::Rect& start, int n) -> std::optional<cv::Rect> {
        std::this_thread::sleep_for(std::chrono::microseconds(((s * 7919) % 13) * 50));
        return start + cv::Point((n - s) / 3, (n * n) % 3);
    };
    const std::unique_ptr<FrameStore> store = plain_store(0, 120, 70);
    std::vector<Anchor> keys;
    for (int f = 3; f <= 120; f += 13) {
        keys.push_back(Anchor{f, Box(5 + f % 9, 5, 12, 10), true, f});
    }
    expect_same_frames(run_engine(*store, keys, scripted(uneven, 1)),
                       run_engine(*store, keys, scripted(uneven, 8)));
}

TEST(TrackEngine, SameResultOnOneThreadAndOnAll)
{
    // The same with CSRT on a few frames of the demo clip and a keyframe every eighth frame:
    // the runs share nothing, OpenCV's own threads included.
    const std::unique_ptr<FrameStore> store = test::store_of(demo(), 0, 31);
    std::vector<Anchor> keys;
    for (int f : {0, 8, 16, 24, 31}) {
        keys.push_back(key(demo(), f));
    }
    EngineOptions one;
    one.threads = 1;
    expect_same_frames(run_engine(*store, keys, one), run_engine(*store, keys, {}));
}

TEST(TrackEngine, RunsWhileFramesAreStillArriving)
{
    // The frames come in slowly from another thread, as from a decoder: runs start on the
    // frames there are, the result is the same as with every frame there from the start, and
    // progress only rises.
    const Script moving = [](int s, const cv::Rect& start, int n) -> std::optional<cv::Rect> {
        return start + cv::Point((n - s) / 4, 0);
    };
    const std::unique_ptr<FrameStore> whole = plain_store(0, 59);
    const std::vector<Anchor> keys = {Anchor{10, Box(5, 5, 10, 10)}, Anchor{50, Box(9, 5, 10, 10)}};
    const EngineResult expected = run_engine(*whole, keys, scripted(moving));

    FrameStore store(whole->video_size(), whole->tracker_size(), 0, 59);
    std::thread reader([&] {
        for (int n = 0; n <= store.last(); n++) {
            store.add(whole->frame(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int last_done = -1;
    bool monotonic = true;
    const EngineResult got = run_engine(store, keys, scripted(moving), [&](int done, int total) {
        monotonic = monotonic && done >= last_done && done <= total;
        last_done = done;
    });
    reader.join();
    EXPECT_TRUE(monotonic);
    ASSERT_EQ(got.frames.size(), expected.frames.size());
    for (size_t i = 0; i < got.frames.size(); i++) {
        EXPECT_EQ(got.frames[i].box, expected.frames[i].box) << i;
    }
}

TEST(TrackEngine, AReadErrorEndsTheRun)
{
    // The reader fails after 30 of 120 frames: the engine stops with its error, not waiting
    // for frames that will never come.
    const cv::Size size(64, 48);
    FrameStore store(size, size, 0, 119);
    std::thread reader([&] {
        for (int n = 0; n < 30; n++) {
            store.add(cv::Mat(size, CV_8UC3, cv::Scalar::all(128)));
        }
        store.fail(std::make_exception_ptr(tools::Failure("damaged at frame 30")));
    });
    try {
        run_engine(store, {Anchor{10, Box(5, 5, 10, 10)}, Anchor{100, Box(5, 5, 10, 10)}},
                   scripted(still));
        ADD_FAILURE() << "no failure";
    } catch (const tools::Failure& f) {
        EXPECT_STREQ(f.what(), "damaged at frame 30");
    }
    reader.join();
}

TEST(TrackEngine, ATrackersFailureStopsTheOtherRuns)
{
    // One run's tracker fails on its third frame; the others, far slower, stop soon after
    // instead of running to their ends, and the failure comes out of the engine.
    std::atomic<int> updates{0};
    const Script failing = [&](int s, const cv::Rect& start, int n) -> std::optional<cv::Rect> {
        updates++;
        if (s == 100 && n == 103) {
            throw tools::Failure("tracker failed");
        }
        if (s != 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return start;
    };
    const std::unique_ptr<FrameStore> store = plain_store(0, 399);
    std::vector<Anchor> keys;
    for (int f = 0; f < 400; f += 100) {
        keys.push_back(Anchor{f, Box(5, 5, 10, 10)});
    }
    EXPECT_THROW(run_engine(*store, keys, scripted(failing, 8)), tools::Failure);
    EXPECT_LT(updates, 300) << "of 400 frames each way";
}

TEST(TrackSchedule, EarliestFramesFirstAndTheFirstFailure)
{
    tools::WorkerPool pool(1);
    std::atomic<bool> stop{false};
    std::vector<int> order;
    std::vector<Task> tasks;
    for (int needs : {40, 10, 30, 10, 20}) {
        tasks.push_back({needs, [&order, needs] { order.push_back(needs); }});
    }
    run_tasks(pool, std::move(tasks), stop, {});
    EXPECT_EQ(order, (std::vector<int>{10, 10, 20, 30, 40}));
    EXPECT_FALSE(stop);

    order.clear();
    std::vector<Task> failing = {
        {1, [&] { order.push_back(1); }},
        {2, [] { throw std::runtime_error("second"); }},
        {3, [] { throw std::runtime_error("third"); }},
        {4, [&] { order.push_back(4); }},
    };
    try {
        run_tasks(pool, std::move(failing), stop, {});
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "second");
    }
    EXPECT_TRUE(stop);
    EXPECT_EQ(order, std::vector<int>{1}) << "tasks after a failure do not start";
}

// ---- merging the two directions

struct MergeCase {
    const char* name;
    std::vector<Box> forward; // frames 1, 2, ... from the anchor at 0
    TrackRun::End forward_end;
    std::vector<Box> backward; // frames 9, 8, ... from the anchor at 10
    TrackRun::End backward_end;
    int frame;
    bool reached;
    Box box;
    unsigned flags;
    int settings;
};

TrackRun make_run(int start, int step, const std::vector<Box>& boxes, TrackRun::End end)
{
    TrackRun run;
    run.start = start;
    run.step = step;
    for (const Box& b : boxes) {
        run.steps.push_back(Step{Sighting{b, -1}, std::nullopt, true, false, false});
    }
    run.end = end;
    run.end_frame = start + step * (static_cast<int>(boxes.size()) + 1);
    return run;
}

TEST(TrackMerge, TwoDirectionsBetweenAnchors)
{
    using End = TrackRun::End;
    // p and q overlap at IoU 0.82, p and r at 0.67, p and far or farther not at all.
    const Box p(0, 0, 10, 10), q(1, 0, 10, 10), r(2, 0, 10, 10), far(40, 0, 10, 10),
        farther(80, 0, 10, 10);
    const std::vector<Box> full_p(9, p), full_q(9, q), full_r(9, r), full_far(9, far),
        full_farther(9, farther);
    std::vector<Box> away(9, p); // p near the anchor at 0, far from frame 5 on
    std::fill(away.begin() + 4, away.end(), far);
    const MergeCase cases[] = {
        // Close: blended 8:2 for the forward run on frame 2 (nearer anchor 0).
        {"close near a", full_p, End::limit, full_q, End::limit, 2, true, Box(0.2, 0, 10, 10), 0,
         1},
        {"close near b", full_p, End::limit, full_q, End::limit, 9, true, Box(0.9, 0, 10, 10), 0,
         2},
        {"not so close: enclosed", full_p, End::limit, full_r, End::limit, 3, true,
         Box(0, 0, 12, 10), 0, 1},
        // Apart all the way, neither arriving at the other's keyframe: both enclosed, flagged.
        {"apart", full_far, End::limit, full_farther, End::limit, 3, true, Box(40, 0, 50, 10),
         flag_disagree, 1},
        // Apart, but the forward run arrives at the keyframe at 10 and the backward one does
        // not arrive at 0: the backward one has strayed.
        {"apart, forward arrives", full_p, End::limit, full_far, End::limit, 3, true, p, 0, 1},
        // The forward run leaves the backward one after they met: the backward one holds.
        {"strayed after meeting", away, End::limit, full_p, End::limit, 7, true, p, 0, 2},
        {"forward only, backward lost", full_p, End::limit, {q, q}, End::lost, 4, true, p, 0, 1},
        {"backward only, forward lost", {p}, End::lost, full_q, End::limit, 6, true, q, 0, 2},
        {"backward only, forward cut", {p, p, p}, End::cut, full_q, End::limit, 6, true, q, 0, 2},
        // Neither reaches frame 5: moved evenly from the box held on 4 to that on 6.
        {"a gap between",
         {p, p, p, p},
         End::lost,
         {q, q, q, q},
         End::lost,
         5,
         true,
         Box(0.5, 0, 10, 10),
         flag_lost,
         1},
        {"neither, both cut",
         {p, p},
         End::cut,
         {q},
         End::cut,
         5,
         false,
         Box(),
         flag_not_reached,
         -1},
    };
    const Anchor a{0, p, true, 1}, b{10, q, true, 2};
    for (const MergeCase& c : cases) {
        const TrackRun forward = make_run(0, 1, c.forward, c.forward_end);
        const TrackRun backward = make_run(10, -1, c.backward, c.backward_end);
        std::vector<FrameResult> out(11);
        merge_between(&a, &forward, &b, &backward, 1, 9, out, 0);
        const FrameResult& res = out[static_cast<size_t>(c.frame)];
        EXPECT_EQ(res.reached, c.reached) << c.name;
        EXPECT_EQ(res.flags, c.flags) << c.name << ": " << flag_names(res.flags);
        if (c.reached) {
            EXPECT_NEAR(res.box.x, c.box.x, 1e-9) << c.name;
            EXPECT_NEAR(res.box.y, c.box.y, 1e-9) << c.name;
            EXPECT_NEAR(res.box.width, c.box.width, 1e-9) << c.name;
            EXPECT_NEAR(res.box.height, c.box.height, 1e-9) << c.name;
            EXPECT_EQ(res.settings, c.settings) << c.name;
        }
    }
}

// Two boxes apart on a frame are two things: the box written is the one the keyframes' object
// is in by its looks and its outline, never the box around both; only where nothing tells the
// two apart (no looks, no outline) are both taken in. Either way the frame is flagged.
TEST(TrackMerge, OfTwoThingsApartTheObjectIsKept)
{
    const Box p(0, 0, 10, 10), far(40, 0, 10, 10), farther(80, 0, 10, 10);
    const Anchor a{0, p, true, 1}, b{10, p, true, 2};
    // A run of one box throughout, every box looking `look`, its outline `outline` (if any), a
    // second tracker at `second` looking `second_look` (if any).
    const auto run_of = [](int start, int step, const Box& box, double look,
                           std::optional<Box> outline = {}, std::optional<Box> second = {},
                           double second_look = -1) {
        TrackRun run;
        run.start = start;
        run.step = step;
        for (int i = 0; i < 9; i++) {
            Step st{Sighting{box, look}, std::nullopt, true, false, false};
            if (second) {
                st.second = Sighting{*second, second_look};
            }
            run.steps.push_back(st);
            run.outline.push_back(outline);
        }
        run.end_frame = start + step * 10;
        return run;
    };
    struct Case {
        const char* name;
        TrackRun forward, backward;
        Box box;
        unsigned flags;
    };
    const Case cases[] = {
        {"the forward box looks like the object", run_of(0, 1, far, 0.9),
         run_of(10, -1, farther, 0.45), far, flag_other_object},
        {"the backward box looks like the object", run_of(0, 1, far, 0.45),
         run_of(10, -1, farther, 0.9), farther, flag_other_object},
        {"the outline is on the backward box", run_of(0, 1, far, 0.6, farther),
         run_of(10, -1, farther, 0.6), farther, flag_other_object},
        {"nothing tells them apart", run_of(0, 1, far, -1), run_of(10, -1, farther, -1),
         enclosing(far, farther), flag_disagree},
        {"a second tracker on another thing", run_of(0, 1, p, 0.9, p, farther, 0.45),
         run_of(10, -1, p, 0.9), p, flag_other_object},
    };
    for (const Case& c : cases) {
        std::vector<FrameResult> out(11);
        merge_between(&a, &c.forward, &b, &c.backward, 1, 9, out, 0);
        const FrameResult& r = out[3];
        EXPECT_EQ(r.box, c.box) << c.name;
        EXPECT_TRUE(r.flags & c.flags) << c.name << ": " << flag_names(r.flags);
    }
}

TEST(TrackMerge, ALongStretchWithoutABoxMovesEvenly)
{
    // Both directions lose the object after a few frames of 20,000 between two keyframes: every
    // frame between is moved evenly from the last box held (frame 3) to the next (19,997).
    const int far_frame = 20000;
    const Box p(0, 0, 10, 10), q(19994, 0, 10, 10);
    const Anchor a{0, p, true, 1}, b{far_frame, q, true, 2};
    const TrackRun forward = make_run(0, 1, {p, p, p}, TrackRun::End::lost);
    const TrackRun backward = make_run(far_frame, -1, {q, q, q}, TrackRun::End::lost);
    std::vector<FrameResult> out(static_cast<size_t>(far_frame) + 1);
    merge_between(&a, &forward, &b, &backward, 1, far_frame - 1, out, 0);
    for (int n = 4; n < far_frame - 3; n++) {
        const FrameResult& r = out[static_cast<size_t>(n)];
        ASSERT_TRUE(r.reached) << n;
        ASSERT_EQ(r.flags, unsigned{flag_lost}) << n;
        ASSERT_NEAR(r.box.x, n - 3, 1e-6) << n;
        ASSERT_EQ(r.settings, n - 3 <= far_frame - 3 - n ? 1 : 2) << n;
    }
}

TEST(TrackMerge, LostOnlyWhereNoTrackerFollowsAnything)
{
    // Both directions follow something on frames 4-6 that looks unlike the object (not
    // trusted): the box is moved evenly from frame 3 to 7 and around what they follow, flagged
    // as looking different, not lost. Where they have given up (frames 4-6 of the second
    // case), lost.
    const Box p(0, 0, 10, 10), q(4, 0, 10, 10);
    const Anchor a{0, p, true, 1}, b{10, q, true, 2};
    for (const bool followed : {true, false}) {
        TrackRun forward =
            make_run(0, 1, std::vector<Box>(followed ? 9 : 3, p), TrackRun::End::lost);
        TrackRun backward =
            make_run(10, -1, std::vector<Box>(followed ? 9 : 3, q), TrackRun::End::lost);
        if (followed) {
            for (int n = 4; n <= 6; n++) {
                Step& f = forward.steps[static_cast<size_t>(n - 1)];
                Step& k = backward.steps[static_cast<size_t>(9 - n)];
                f.trusted = k.trusted = false;
                f.main.look = k.main.look = 0.05;
            }
        }
        std::vector<FrameResult> out(11);
        merge_between(&a, &forward, &b, &backward, 1, 9, out, 0);
        for (int n = 4; n <= 6; n++) {
            const FrameResult& r = out[static_cast<size_t>(n)];
            EXPECT_TRUE(r.reached) << n;
            EXPECT_EQ(r.flags, followed ? unsigned{flag_looks_different} : unsigned{flag_lost})
                << n << " " << flag_names(r.flags);
        }
    }
}

TEST(TrackMerge, LooksDecideHowSureTheEngineIs)
{
    // One direction, its box looking like the object (confidence from the look), unlike it
    // (flagged, looks different), or not judged at all.
    const Anchor a{0, Box(0, 0, 10, 10), true, 1};
    const struct {
        double look;
        double confidence;
        unsigned flags;
    } cases[] = {{0.9, 1.0, 0},
                 {0.32, 0.6, 0},
                 {0.25, 0.25, flag_looks_different},
                 {0.1, 0.0, flag_looks_different},
                 {-1, 1.0, 0}};
    for (const auto& c : cases) {
        TrackRun run = make_run(0, 1, {Box(0, 0, 10, 10)}, TrackRun::End::limit);
        run.steps[0].main.look = c.look;
        std::vector<FrameResult> out(2);
        merge_between(&a, &run, nullptr, nullptr, 1, 1, out, 0);
        EXPECT_NEAR(out[1].confidence, c.confidence, 1e-9) << c.look;
        EXPECT_EQ(out[1].flags, c.flags) << c.look;
    }
}

TEST(TrackMerge, FramesNextToAFlaggedRunAreFlaggedOnALowerBar)
{
    // Looking less like the object on frames 3-7 (unlike it on 5-6, flagged) and on frame 10
    // alone: the run's neighbours below the lower bar join it, frame 10 stays unflagged.
    const Anchor a{0, Box(0, 0, 10, 10), true, 1};
    TrackRun run = make_run(0, 1, std::vector<Box>(12, Box(0, 0, 10, 10)), TrackRun::End::limit);
    for (int n = 1; n <= 12; n++) {
        const bool unlike = n == 5 || n == 6;
        const bool doubtful = n == 3 || n == 4 || n == 7 || n == 10;
        run.steps[static_cast<size_t>(n - 1)].main.look = unlike ? 0.1 : doubtful ? 0.32 : 0.9;
    }
    std::vector<FrameResult> out = merge_runs({a}, {run}, {TrackRun{}}, 0, 12);
    flag_neighbours(out);
    EXPECT_EQ(frames_where(EngineResult{out, {}, {}}, 0,
                           [](const FrameResult& f) { return f.flags != 0; }),
              range(3, 7));
    EXPECT_EQ(out[3].flags, unsigned{flag_looks_different});
}

TEST(TrackLooks, LikenessOnItsOwnScale)
{
    // A textured object on a busy street: the object itself is most alike, also in another
    // light or shifted by a little; the street beside it, or the box half off it, far less.
    test::ScenePlan plan;
    plan.size = cv::Size(320, 180);
    plan.frames = 1;
    plan.backdrop = test::street_backdrop(plan.size, 3);
    plan.actors = {test::Actor{test::blob_sprite(cv::Size(60, 50), 4),
                               [](double) { return cv::Point2d(140, 90); }}};
    const test::Clip clip = test::scene_clip(plan);
    const cv::Mat& frame = clip.frames[0];
    const Box box = clip.truth[0];
    const KeyLook look(frame, box);
    ASSERT_FALSE(look.empty());
    const double self = look.score(frame, box);
    EXPECT_GT(self, 0.7);
    cv::Mat dim;
    frame.convertTo(dim, -1, 0.5, 20);
    EXPECT_NEAR(look.score(dim, box), self, 0.05);
    EXPECT_GT(look.score(frame, box + cv::Point2d(box.width / 8, 0)), self - 0.1);
    EXPECT_LT(look.score(frame, box + cv::Point2d(0, 1.5 * box.height)), 0.2);
    EXPECT_LT(look.score(frame, box + cv::Point2d(box.width * 0.6, 0)), self - 0.3);
    EXPECT_EQ(KeyLook().score(frame, box), -1);
}

// ---- the frame store

TEST(TrackFrameStore, CutsOnlyWhereTheShotChanges)
{
    const struct {
        const char* name;
        const test::Clip& clip;
        std::vector<int> cuts;
    } cases[] = {{"moderate", moderate(), {100}}, {"hard", hard(), {95}}, {"demo", demo(), {}}};
    for (const auto& c : cases) {
        const std::unique_ptr<FrameStore> store = test::store_of(c.clip);
        std::vector<int> cuts;
        for (int n = store->first(); n <= store->last(); n++) {
            if (store->cut_before(n)) {
                cuts.push_back(n);
            }
        }
        EXPECT_EQ(cuts, c.cuts) << c.name;
    }
    // The first frame of a range never starts a shot, even on the frame after a cut.
    EXPECT_FALSE(test::store_of(moderate(), 100, 110)->cut_before(100));
}

TEST(TrackFrameStore, OnlyAWindowInMemoryAndTheRestComesBackUnchanged)
{
    const test::Clip& clip = demo();
    const cv::Size size(clip.size);
    const size_t frame_bytes = static_cast<size_t>(size.area()) * 3;
    FrameStore store(size, size, 10, 29, 3 * frame_bytes); // 3 in memory, 17 in the file
    for (int n = 10; n <= 29; n++) {
        store.add(clip.frames[static_cast<size_t>(n)]);
        // A window of the latest frames, whatever has come before.
        EXPECT_EQ(store.frames_in_memory(), std::min(3, n - 9)) << n;
    }
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; t++) {
        readers.emplace_back([&, t] {
            for (int n = 29 - t; n >= 10; n--) {
                const cv::Mat got = store.frame(n);
                if (cv::norm(got, clip.frames[static_cast<size_t>(n)], cv::NORM_INF) != 0) {
                    wrong++;
                }
            }
        });
    }
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_THROW(store.frame(30), std::out_of_range);
    EXPECT_THROW(store.frame(9), std::out_of_range);
}

TEST(TrackFrameStore, WaitingEndsWithTheReadersErrorOrACancel)
{
    const test::Clip& clip = demo();
    FrameStore store(clip.size, clip.size, 0, 9);
    store.add(clip.frames[0]);
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        store.fail(std::make_exception_ptr(tools::Failure("the file is damaged")));
    });
    try {
        store.frame(5);
        ADD_FAILURE() << "frame 5 never arrived";
    } catch (const tools::Failure& f) {
        EXPECT_STREQ(f.what(), "the file is damaged");
    }
    reader.join();
    EXPECT_NO_THROW(store.frame(0));

    FrameStore cancelled(clip.size, clip.size, 0, 9);
    cancelled.cancel();
    EXPECT_THROW(cancelled.add(clip.frames[0]), FrameStore::Cancelled);
    EXPECT_THROW(cancelled.frame(0), tools::Failure);
}

} // namespace
