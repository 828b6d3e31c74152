// vlptv track with one table per object: every person's head with --faces (the two people of a
// fixture made from real photographs: their crossing, one leaving and coming back), objects
// keyed by name, the outputs refused or left, and names refused.
#include <gtest/gtest.h>

#include <map>

#include "tests/plugin_fixture.h"
#include "tests/tool_run.h"
#include "tests/track_clips.h"
#include "tests/track_people.h"
#include "tools/cli/video_frames.h"
#include "tools/common/failure.h"
#include "tools/track/request.h"
#include "tools/tables/text.h"
#include "tools/track/faces.h"

namespace {

namespace fs = std::filesystem;
using test::Outcome;

// The fixture as a video, written once for all the tests.
class TrackPeople : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        clip_ = new test::PeopleClip(test::two_people_clip());
        dir_ = new test::TempDir();
        const std::string video = (*dir_ / "people.mp4").string();
        const std::unique_ptr<tools::tracking::PictureSink> sink =
            tools::open_bgr_video(video, video, clip_->size, 30);
        for (const cv::Mat& frame : clip_->frames) {
            sink->write(frame);
        }
        sink->finish();
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        delete clip_;
    }

    // vlptv track people.mp4 OUT ... in a fresh folder of the test's own, the video linked in.
    void SetUp() override
    {
        work_ = dir_->path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work_);
        fs::create_symlink(dir_->path() / "people.mp4", work_ / "people.mp4");
    }

    Outcome track(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{"track", "people.mp4"};
        all.insert(all.end(), args.begin(), args.end());
        return test::vlptv(work_, all);
    }

    tools::Table table(const std::string& name) const
    {
        return tools::decode_table(test::slurp(work_ / name));
    }

    // The box of head h on frame n as --key takes it.
    static std::string key_of(int h, int n)
    {
        const cv::Rect b(clip_->heads[static_cast<size_t>(h)][static_cast<size_t>(n)]);
        return std::to_string(n) + ":" + std::to_string(b.x) + "," + std::to_string(b.y) + "," +
               std::to_string(b.width) + "," + std::to_string(b.height);
    }

    static test::PeopleClip* clip_;
    static test::TempDir* dir_;
    fs::path work_;
};

test::PeopleClip* TrackPeople::clip_ = nullptr;
test::TempDir* TrackPeople::dir_ = nullptr;

// How a table holds one head over the clip.
struct Holding {
    int shown = 0, covered = 0; // frames the head shows; of them, covered (>= 90 % of its box)
    double mask_per_head = 0;   // written area over the head's, on average over the covered
    std::vector<int> uncovered;
};

Holding holding(const tools::Table& t, const std::vector<cv::Rect2d>& head)
{
    Holding h;
    double whole = 0;
    for (const cv::Rect2d& r : head) {
        whole = std::max(whole, r.area());
    }
    for (size_t n = 0; n < head.size(); n++) {
        if (head[n].area() <= 0) {
            continue;
        }
        h.shown++;
        if (test::covered_share(t[n], head[n]) >= 0.9) {
            h.covered++;
            h.mask_per_head += t[n].width * t[n].height / whole;
        } else {
            h.uncovered.push_back(static_cast<int>(n));
        }
    }
    h.mask_per_head /= std::max(1, h.covered);
    return h;
}

using test::frames_text;

TEST_F(TrackPeople, TheDetectorsFindBothFacesOfTheFixture)
{
    // On frames away from the crossing both faces are found, each inside its own head; while
    // the man is out of the picture, only the astronaut's.
    tools::tracking::FaceFinder finder;
    for (int n : {0, 20, 90, 110, clip_->returns + 20, 199}) {
        const std::vector<tools::tracking::Box> faces =
            finder.find_all(clip_->frames[static_cast<size_t>(n)]);
        for (size_t h = 0; h < 2; h++) {
            const cv::Rect2d head = clip_->heads[h][static_cast<size_t>(n)];
            const bool found = std::any_of(faces.begin(), faces.end(), [&](const auto& f) {
                return (f & head).area() > 0.9 * f.area();
            });
            EXPECT_TRUE(found) << "head " << h << " on frame " << n;
        }
        EXPECT_EQ(faces.size(), 2u) << "frame " << n;
    }
    EXPECT_GT(clip_->leaves, 105);
    EXPECT_LT(clip_->returns, 160);
    const int away = (clip_->leaves + clip_->returns) / 2;
    EXPECT_EQ(finder.find_all(clip_->frames[static_cast<size_t>(away)]).size(), 1u);
}

TEST_F(TrackPeople, EachHeadInATableOfItsOwnThroughTheCrossingAndTheReturn)
{
    const Outcome run = track({"out.dat", "--faces"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::printf("%s", run.out.c_str());
    EXPECT_EQ(test::listing(work_),
              (std::vector<std::string>{"out-1.dat", "out-2.dat", "people.mp4"}));
    // Person 1 is the one seen first: both are there from frame 0, the larger face first.
    const tools::Table one = table("out-1.dat"), two = table("out-2.dat");
    ASSERT_EQ(test::slurp(work_ / "out-1.dat").size(), size_t{REGION_FILE_BYTES});
    std::map<std::string, Holding> held;
    const char* names[] = {"astronaut", "man"};
    for (size_t h = 0; h < 2; h++) {
        const Holding a = holding(one, clip_->heads[h]), b = holding(two, clip_->heads[h]);
        // Each head's table is the one that holds it; the other holds it only where they meet.
        const Holding& own = a.covered >= b.covered ? a : b;
        const Holding& other = a.covered >= b.covered ? b : a;
        std::printf("%s: covered on %d of %d frames by its table, mask %.2f times the head; "
                    "uncovered:%s; covered by the other table on %d\n",
                    names[h], own.covered, own.shown, own.mask_per_head,
                    frames_text(own.uncovered).c_str(), other.covered);
        EXPECT_GE(own.covered, 0.98 * own.shown)
            << names[h] << " uncovered:" << frames_text(own.uncovered);
        // The mask stays near one head: the head grown by the margin (1.4 x 1.4 = 1.96 times),
        // a little more where unsure; a box around both heads would be many times one.
        EXPECT_LE(own.mask_per_head, 2.5) << names[h];
        EXPECT_LE(other.covered, 0.2 * own.shown) << names[h] << ": both tables hold it";
        held[names[h]] = own;
        if (getenv("PEOPLE_DEBUG") != nullptr) {
            const tools::Table& t = a.covered >= b.covered ? one : two;
            for (int n : own.uncovered) {
                const REGION& e = t[static_cast<size_t>(n)];
                const cv::Rect2d r = clip_->heads[h][static_cast<size_t>(n)];
                std::printf("  %d: entry %d,%d %dx%d truth %.0f,%.0f %.0fx%.0f\n", n, e.x, e.y,
                            e.width, e.height, r.x, r.y, r.width, r.height);
            }
        }
    }
    // The crossing keeps each table on its own person: the table that holds the astronaut before
    // the crossing holds her after it.
    const auto covers = [&](const tools::Table& t, size_t h, int from, int to) {
        int c = 0;
        for (int n = from; n <= to; n++) {
            c += test::covered_share(t[static_cast<size_t>(n)],
                                     clip_->heads[h][static_cast<size_t>(n)]) >= 0.9
                     ? 1
                     : 0;
        }
        return c;
    };
    const int before = clip_->crossing - 30, after = clip_->crossing + 30;
    const bool astronaut_in_one = covers(one, 0, 0, before) > covers(two, 0, 0, before);
    const tools::Table& astronaut = astronaut_in_one ? one : two;
    const tools::Table& man = astronaut_in_one ? two : one;
    EXPECT_EQ(covers(astronaut, 0, after, after + 20), 21);
    EXPECT_EQ(covers(man, 1, after, after + 20), 21);
    // The man comes back into the same table: the face found again looks alike.
    EXPECT_GE(covers(man, 1, clip_->returns + 10, clip_->returns + 40), 31);
    const std::string man_file = astronaut_in_one ? "out-2.dat" : "out-1.dat";
    EXPECT_NE(run.out.find("wrote " + man_file), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("is this person's: the same table (looks alike"), std::string::npos)
        << run.out;
    // Where the heads overlap, both tables flag it.
    const size_t flagged = run.out.find("heads overlap");
    EXPECT_NE(flagged, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("heads overlap", flagged + 1), std::string::npos) << run.out;
}

TEST_F(TrackPeople, SomeoneElseComingInWhereAPersonLeftIsANewTable)
{
    // The man goes out at the left, and another head (drawn, of other colours) comes in where he
    // would have come back: a third table, and the summary says it looks different.
    const test::PeopleClip clip = test::two_people_clip(200, true);
    ASSERT_EQ(clip.heads.size(), 3u);
    {
        const std::string video = (work_ / "stranger.mp4").string();
        const std::unique_ptr<tools::tracking::PictureSink> sink =
            tools::open_bgr_video(video, video, clip.size, 30);
        for (const cv::Mat& frame : clip.frames) {
            sink->write(frame);
        }
        sink->finish();
    }
    const Outcome run = test::vlptv(work_, {"track", "stranger.mp4", "out.dat", "--faces"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::printf("%s", run.out.c_str());
    EXPECT_EQ(test::listing(work_), (std::vector<std::string>{"out-1.dat", "out-2.dat", "out-3.dat",
                                                              "people.mp4", "stranger.mp4"}));
    // Each head in a table of its own: the stranger's holds no frame of the man, and the
    // man's none of the stranger.
    std::vector<std::string> holder(3);
    for (size_t h = 0; h < 3; h++) {
        int best = 0;
        for (const char* name : {"out-1.dat", "out-2.dat", "out-3.dat"}) {
            const Holding held = holding(table(name), clip.heads[h]);
            if (held.covered > best) {
                best = held.covered;
                holder[h] = name;
            }
        }
        const Holding own = holding(table(holder[h]), clip.heads[h]);
        EXPECT_GE(own.covered, 0.98 * own.shown)
            << "head " << h << " in " << holder[h] << ", uncovered:" << frames_text(own.uncovered);
    }
    EXPECT_NE(holder[1], holder[2]) << "the stranger went into the man's table";
    EXPECT_NE(holder[0], holder[2]);
    EXPECT_NE(run.out.find("a new table, looks different from the person of " + holder[1]),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("the same table (looks alike"), std::string::npos) << run.out;
    // The frames a table does not reach (the stranger's, before it comes in) are named, not
    // only counted.
    const size_t line = run.out.find("wrote " + holder[2]);
    ASSERT_NE(line, std::string::npos) << run.out;
    const std::string wrote = run.out.substr(line, run.out.find('\n', line) - line);
    EXPECT_NE(wrote.find(" not reached (frames 0-"), std::string::npos) << wrote;
}

TEST_F(TrackPeople, AKeyedPersonKeepsItsNameTheOthersAreNumbered)
{
    // The astronaut keyed by name on frame 0: her table is out-astronaut.dat, the keyframe
    // written as given; the man, found alone, is out-1.dat.
    const Outcome run = track({"out.dat", "--faces", "--key", "astronaut:" + key_of(0, 0)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::listing(work_),
              (std::vector<std::string>{"out-1.dat", "out-astronaut.dat", "people.mp4"}))
        << run.out;
    const tools::Table astronaut = table("out-astronaut.dat"), man = table("out-1.dat");
    const cv::Rect key(clip_->heads[0][0]);
    EXPECT_EQ(astronaut[0].x, key.x);
    EXPECT_EQ(astronaut[0].width, key.width);
    const Holding a = holding(astronaut, clip_->heads[0]), m = holding(man, clip_->heads[1]);
    EXPECT_GE(a.covered, 0.98 * a.shown) << "uncovered:" << frames_text(a.uncovered);
    EXPECT_GE(m.covered, 0.98 * m.shown) << "uncovered:" << frames_text(m.uncovered);
    EXPECT_NE(run.out.find("wrote out-astronaut.dat (object astronaut)"), std::string::npos)
        << run.out;
}

TEST_F(TrackPeople, NamedKeysWithoutFacesWriteATableEach)
{
    // Two objects keyed by name, followed by the single-object tracker each: out-a.dat and
    // out-b.dat, and no out.dat.
    const Outcome run = track({"out.dat", "--key", "a:" + key_of(0, 0), "--key",
                               "b:" + key_of(1, 0), "--key", "a:" + key_of(0, 30), "--to", "30"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::listing(work_),
              (std::vector<std::string>{"out-a.dat", "out-b.dat", "people.mp4"}));
    const tools::Table a = table("out-a.dat"), b = table("out-b.dat");
    for (int n = 0; n <= 30; n++) {
        const size_t i = static_cast<size_t>(n);
        EXPECT_GE(test::covered_share(a[i], clip_->heads[0][i]), 0.9) << "a, frame " << n;
        EXPECT_GE(test::covered_share(b[i], clip_->heads[1][i]), 0.9) << "b, frame " << n;
        EXPECT_EQ((cv::Rect(a[i].x, a[i].y, a[i].width, a[i].height) & cv::Rect(clip_->heads[1][i]))
                      .area(),
                  0)
            << "a's box reaches b's head on frame " << n;
    }
    EXPECT_EQ(a[31].flags, 0u);
    EXPECT_NE(run.out.find("wrote out-a.dat (object a): 31 frames (2 keyframes, 29 tracked)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("wrote out-b.dat (object b): 31 frames (1 keyframes, 30 tracked)"),
              std::string::npos)
        << run.out;
}

TEST_F(TrackPeople, EarlierTablesAreRefusedWithoutYesAndLeftWithIt)
{
    // An earlier run's out-1.dat: refused before any work without -y, nothing written.
    test::put(work_ / "out-1.dat", "an earlier table");
    test::put(work_ / "out-7.dat", "another earlier table");
    Outcome run = track({"out.dat", "--faces"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("out-1.dat"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("-y"), std::string::npos) << run.err;
    EXPECT_TRUE(test::slurp(work_ / "out-1.dat") == "an earlier table");
    EXPECT_EQ(test::listing(work_),
              (std::vector<std::string>{"out-1.dat", "out-7.dat", "people.mp4"}));
    // So is a named object's table.
    test::put(work_ / "out-a.dat", "a named table");
    run = track({"out.dat", "--key", "a:" + key_of(0, 0)});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("out-a.dat"), std::string::npos) << run.err;
    EXPECT_TRUE(test::slurp(work_ / "out-a.dat") == "a named table");

    // With -y the tables this run writes are replaced; out-7.dat, beyond them, is left as it
    // is and the summary says so. Each table has its review.
    run = track({"out.dat", "--faces", "-y", "--to", "60", "--review", "sheet.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test::slurp(work_ / "out-7.dat") == "another earlier table");
    EXPECT_EQ(test::slurp(work_ / "out-1.dat").size(), size_t{REGION_FILE_BYTES});
    EXPECT_EQ(test::listing(work_),
              (std::vector<std::string>{"out-1.dat", "out-2.dat", "out-7.dat", "out-a.dat",
                                        "people.mp4", "sheet-1.png", "sheet-2.png"}));
    EXPECT_NE(
        run.out.find("left as they were, not written by this run (from an earlier one): out-7.dat"),
        std::string::npos)
        << run.out;
}

TEST_F(TrackPeople, FacesOnTooFewFramesWriteNothingAndSaySo)
{
    // Frames 0-3 are looked at on frames 0 and 3: each face found twice, too few for a table.
    const Outcome run = track({"out.dat", "--faces", "--to", "3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("faces found in frames 0-3 of people.mp4 (on frames 0-3, 0-3), but "
                           "each on fewer than 3 of the frames looked at"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(test::listing(work_), std::vector<std::string>{"people.mp4"});
}

TEST_F(TrackPeople, AnotherFaceModelIsTakenAndAMissingOneNamed)
{
    // --face-model takes the detector from the file named; one that is not there fails before
    // any work, by its name, and writes nothing.
    const Outcome missing =
        track({"out.dat", "--faces", "--to", "3", "--face-model", "no-such-model.onnx"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no-such-model.onnx"), std::string::npos) << missing.err;
    EXPECT_EQ(test::listing(work_), std::vector<std::string>{"people.mp4"});
    std::filesystem::copy_file(tools::tracking::default_face_model, work_ / "copy.onnx");
    const Outcome copied = track({"out.dat", "--faces", "--to", "3", "--face-model", "copy.onnx"});
    EXPECT_NE(copied.err.find("faces found in frames 0-3 of people.mp4"), std::string::npos)
        << copied.err;
    std::filesystem::remove(work_ / "copy.onnx");
}

TEST(TrackObjectNames, OnlySafeNamesAreTaken)
{
    const auto parse = [](const std::string& key) {
        return tools::parse_track_request({"in.mp4", "out.dat"}, {{"--key", key}});
    };
    const tools::TrackRequest r = parse("face_2-b:120:1,2,30,40");
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0].name, "face_2-b");
    EXPECT_EQ(r.keys[0].frame, 120);
    EXPECT_EQ(r.keys[0].width, 30);
    EXPECT_EQ(parse("120:1,2,30,40").keys[0].name, "");
    for (const std::string& bad : std::vector<std::string>{
             "../x:0:1,2,3,4", "a/b:0:1,2,3,4", "1a:0:1,2,3,4", "a.b:0:1,2,3,4", ":0:1,2,3,4",
             "a b:0:1,2,3,4", "\xc3\xa9:0:1,2,3,4", std::string(33, 'a') + ":0:1,2,3,4"}) {
        try {
            parse(bad);
            ADD_FAILURE() << bad << " taken";
        } catch (const tools::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find("the object's name must be a letter"),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(parse(std::string(32, 'a') + ":0:1,2,3,4").keys[0].name, std::string(32, 'a'));
    // One frame twice for one object is refused, for two objects taken.
    EXPECT_THROW(tools::parse_track_request({"in.mp4", "out.dat"},
                                            {{"--key", "a:5:1,2,3,4"}, {"--key", "a:5:1,2,3,4"}}),
                 tools::UsageError);
    EXPECT_EQ(tools::parse_track_request({"in.mp4", "out.dat"},
                                         {{"--key", "a:5:1,2,3,4"}, {"--key", "b:5:1,2,3,4"}})
                  .keys.size(),
              2u);
}

TEST(TrackObjectNames, ABadNameIsAUsageErrorOfTheCommand)
{
    test::TempDir dir;
    const Outcome run =
        test::vlptv(dir.path(), {"track", "in.mp4", "out.dat", "--key", "../up:0:1,2,30,40"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the object's name must be a letter"), std::string::npos) << run.err;
    EXPECT_TRUE(test::listing(dir.path()).empty());
}

} // namespace
