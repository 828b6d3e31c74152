// vlptv track's request: the options as the command line hands them over, malformed values
// refused as wrong usage; and the keyframes checked against the video, a failure of the work.
#include <gtest/gtest.h>

#include "tests/region_entries.h"
#include "tools/common/failure.h"
#include "tools/track/request.h"
#include "tools/track/track.h"

namespace {

using tools::Failure;
using tools::TrackRequest;
using tools::UsageError;
using Options = std::vector<std::pair<std::string, std::string>>;

// Operands default to an input and an output, so each test names only its options; a flag option
// such as --faces is passed with an empty value.
TrackRequest parse(const Options& options,
                   std::vector<std::string> operands = {"in.mp4", "out.dat"})
{
    return tools::parse_track_request(operands, options);
}

// The message of the E that f throws.
template <typename E> std::string message_of(const std::function<void()>& f)
{
    // Only an E is caught, so any other exception escapes and fails the test. When f returns
    // normally, the text returned contains none of the expected fragments, so the caller's
    // EXPECT_NE fails with that text shown.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(TrackRequest, EveryOption)
{
    // Every option appears once, and --key twice. A negative x passes parsing, since the box is
    // checked against the picture only later, and the upper-case ".PNG" of --review is accepted.
    const TrackRequest r = parse({{"--key", "10:1,2,30,40"},
                                  {"--key", "3:-5,0,20,20"},
                                  {"--keys-from", "keys.dat"},
                                  {"--effects", "blur,invert"},
                                  {"--cell", "12"},
                                  {"--blur-level", "5"},
                                  {"--margin", "12.5"},
                                  {"--from", "2"},
                                  {"--to", "90"},
                                  {"--regions", "base.dat"},
                                  {"--faces", ""},
                                  {"--face-model", "model.onnx"},
                                  {"--review", "sheet.PNG"}});
    EXPECT_EQ(r.input, "in.mp4");
    EXPECT_EQ(r.output, "out.dat");
    ASSERT_EQ(r.keys.size(), 2u);
    EXPECT_EQ(r.keys[0].frame, 10);
    EXPECT_EQ(r.keys[0].x, 1);
    EXPECT_EQ(r.keys[0].y, 2);
    EXPECT_EQ(r.keys[0].width, 30);
    EXPECT_EQ(r.keys[0].height, 40);
    EXPECT_EQ(r.keys[1].frame, 3);
    EXPECT_EQ(r.keys[1].x, -5);
    EXPECT_EQ(r.keys_from, "keys.dat");
    // The comma-separated effect names combine into one bit set.
    EXPECT_EQ(r.effects, REGION_BLUR | REGION_INVERT);
    EXPECT_EQ(r.cell, 12);
    EXPECT_EQ(r.blur_level, 5);
    EXPECT_DOUBLE_EQ(r.margin, 12.5);
    EXPECT_EQ(r.from, 2);
    EXPECT_EQ(r.to, 90);
    EXPECT_EQ(r.base, "base.dat");
    EXPECT_TRUE(r.faces);
    EXPECT_EQ(r.face_model, "model.onnx");
    EXPECT_EQ(r.review, "sheet.PNG");
}

TEST(TrackRequest, Defaults)
{
    // One key is enough for a valid request; every other field is left at its default.
    const TrackRequest r = parse({{"--key", "0:0,0,8,8"}});
    EXPECT_EQ(r.effects, REGION_MOSAIC);
    EXPECT_EQ(r.cell, 8);
    EXPECT_EQ(r.blur_level, 3);
    EXPECT_DOUBLE_EQ(r.margin, 20);
    // --from and --to left out test as false, so no range is set by the request itself.
    EXPECT_FALSE(r.from);
    EXPECT_FALSE(r.to);
    EXPECT_FALSE(r.faces);
    EXPECT_TRUE(r.face_model.empty());
    // --faces alone is a request too: the whole video from detections.
    EXPECT_TRUE(parse({{"--faces", ""}}).keys.empty());
}

TEST(TrackRequest, BadValuesNameTheProblem)
{
    // Each message is a fragment looked for anywhere in the thrown text, so a case can check the
    // whole wording (the option and value quoted) or only its key words.
    const struct {
        Options options;
        const char* message;
    } cases[] = {
        {{{"--key", "10:1,2,30"}}, "--key 10:1,2,30: expected N:X,Y,W,H"},
        {{{"--key", "10-1,2,30,40"}}, "expected N:X,Y,W,H"},
        {{{"--key", "x:1,2,30,40"}}, "expected N:X,Y,W,H"},
        {{{"--key", "10:1,2,30,4.5"}}, "expected N:X,Y,W,H"},
        {{{"--key", "-1:1,2,30,40"}}, "frame outside 0-9999"},
        {{{"--key", "10000:1,2,30,40"}}, "frame outside 0-9999"},
        {{{"--key", "10:1,2,0,40"}}, "--key 10:1,2,0,40: the box has zero size"},
        {{{"--key", "10:1,2,30,-4"}}, "zero size"},
        {{{"--key", "10:40000,2,30,40"}}, "16-bit"},
        {{{"--key", "10:1,2,30,40"}, {"--key", "10:5,5,5,5"}}, "frame 10 is given twice"},
        {{{"--key", "1:1,2,3,4"}, {"--effects", "mosaic,blurr"}}, "unknown effect \"blurr\""},
        {{{"--key", "1:1,2,3,4"}, {"--effects", ""}}, "unknown effect \"\""},
        {{{"--key", "1:1,2,3,4"}, {"--cell", "0"}}, "--cell 0: out of range"},
        {{{"--key", "1:1,2,3,4"}, {"--cell", "eight"}}, "--cell \"eight\": not a whole number"},
        {{{"--key", "1:1,2,3,4"}, {"--blur-level", "40000"}}, "--blur-level 40000: out of range"},
        {{{"--key", "1:1,2,3,4"}, {"--margin", "-1"}}, "--margin -1: out of range"},
        {{{"--key", "1:1,2,3,4"}, {"--margin", "lots"}}, "--margin \"lots\": not a number"},
        {{{"--key", "1:1,2,3,4"}, {"--from", "9"}, {"--to", "3"}}, "--from 9 is after --to 3"},
        {{{"--key", "1:1,2,3,4"}, {"--from", "-2"}}, "--from -2: out of range"},
        {{{"--key", "1:1,2,3,4"}, {"--review", "sheet.jpg"}}, "expected a .png file"},
        // An empty file name (an unset variable in a script) is not the option left out.
        {{{"--key", "1:1,2,3,4"}, {"--keys-from", ""}}, "--keys-from: the file name is empty"},
        {{{"--key", "1:1,2,3,4"}, {"--regions", ""}}, "--regions: the file name is empty"},
        {{{"--faces", ""}, {"--face-model", ""}}, "--face-model: the file name is empty"},
        {{{"--key", "1:1,2,3,4"}, {"--face-model", "m.onnx"}},
         "--face-model is the face detector of --faces"},
    };
    // Every case must be refused by parse itself as a UsageError.
    for (const auto& c : cases) {
        const std::string message = message_of<UsageError>([&] { parse(c.options); });
        EXPECT_NE(message.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in \"" << message << "\"";
    }
    // A single operand is refused even when the options alone would make a valid request.
    EXPECT_NE(message_of<UsageError>([] {
                  parse({{"--faces", ""}}, {"in.mp4"});
              }).find("INPUT and OUTPUT"),
              std::string::npos);
}

// ---- keyframes against the video

const cv::Size picture(320, 240);

// Unlisted frames are left as default REGION entries. A listed frame must be below
// REGION_TABLE_SIZE, since the index is not checked.
tools::Table keys_table(std::initializer_list<std::pair<int, REGION>> entries)
{
    tools::Table table(REGION_TABLE_SIZE, REGION{});
    for (const auto& [frame, entry] : entries) {
        table[static_cast<size_t>(frame)] = entry;
    }
    return table;
}

// --key entries take --effects, --cell and --blur-level from the options, while entries from the
// region file keep their own.
TEST(TrackKeyframes, FromKeysAndARegionFile)
{
    TrackRequest r = parse({{"--key", "40:10,20,30,40"},
                            {"--keys-from", "keys.dat"},
                            {"--effects", "black"},
                            {"--cell", "6"},
                            {"--blur-level", "2"}});
    const REGION recorded = test::region(100, 50, 60, 70, 12, 4, REGION_ENABLE | REGION_BLUR);
    const REGION odd_bits = test::region(0, 0, 320, 240, 2, 1, 0x41u | REGION_MOSAIC);
    // 7 is as the editor fills every entry on opening a video: enabled, no effect.
    const tools::Table table = keys_table({{5, recorded},
                                           {6, test::region(1, 1, 5, 5, 8, 1, REGION_BLUR)},
                                           {7, test::region(0, 0, 20, 50, 8, 1, REGION_ENABLE)},
                                           {70, odd_bits},
                                           {150, recorded}});
    int left_out = -1;
    // The video has 200 frames and frames 0-100 are tracked. left_out receives how many file
    // entries lay outside that range.
    const std::vector<tools::tracking::Keyframe> keys =
        tools::tracking::collect_keyframes(r, &table, picture, 200, 0, 100, &left_out);
    ASSERT_EQ(keys.size(), 3u); // 6 is not enabled, 7 has no effect; 150 is after --to
    // The file's entry at 150 is counted here rather than refused, whereas a --key at 150 is a
    // Failure in the next test.
    EXPECT_EQ(left_out, 1);
    // The keyframes come out in frame order, so the --key at 40 falls between the file's 5 and 70.
    EXPECT_EQ(keys[0].frame, 5);
    EXPECT_EQ(keys[0].entry, recorded);
    EXPECT_EQ(keys[1].frame, 40);
    // The enable bit is added to the effect chosen on the command line.
    EXPECT_EQ(keys[1].entry, test::region(10, 20, 30, 40, 6, 2, REGION_ENABLE | REGION_BLACK));
    EXPECT_EQ(keys[2].frame, 70);
    EXPECT_EQ(keys[2].entry, odd_bits); // as recorded, bits and all
}

// These requests parse cleanly; only their check against the video's frame count, tracked range
// and picture size fails, and as a Failure rather than a UsageError. Each message names the frame
// and where it came from (--key or the file's name).
TEST(TrackKeyframes, BadKeyframesNameTheFrame)
{
    const REGION ok = test::region(10, 10, 20, 20, 8, 1, REGION_ENABLE | REGION_MOSAIC);
    const struct {
        Options options;
        tools::Table table;
        const char* message;
    } cases[] = {
        {{{"--key", "200:1,1,5,5"}},
         {},
         "keyframe 200 (--key) is outside the video, which has frames 0-199"},
        {{{"--key", "150:1,1,5,5"}},
         {},
         "keyframe 150 (--key) is outside the frames tracked, 0-100"},
        {{{"--keys-from", "k.dat"}},
         keys_table({{250, ok}}),
         "keyframe 250 (k.dat) is outside the video"},
        {{{"--key", "7:1,1,5,5"}, {"--keys-from", "k.dat"}},
         keys_table({{7, ok}}),
         "keyframe 7 is given twice: by --key and by k.dat"},
        {{{"--key", "8:320,0,5,5"}},
         {},
         "keyframe 8 (--key): the box 320,0,5,5 lies outside the 320x240 picture"},
        {{{"--key", "8:-10,-10,10,10"}}, {}, "lies outside the 320x240 picture"},
        {{{"--keys-from", "k.dat"}},
         keys_table({{9, test::region(5, 5, 0, 10, 8, 1, REGION_ENABLE | REGION_BLACK)}}),
         "keyframe 9 (k.dat): the box 5,5,0,10 has zero size"},
    };
    for (const auto& c : cases) {
        const TrackRequest r = parse(c.options);
        const std::string message = message_of<Failure>([&] {
            // An empty table in a case stands for no --keys-from, so null is passed instead.
            tools::tracking::collect_keyframes(r, c.table.empty() ? nullptr : &c.table, picture,
                                               200, 0, 100);
        });
        EXPECT_NE(message.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in \"" << message << "\"";
    }
    // A box partly outside the picture is the user's: kept as given.
    const TrackRequest partly = parse({{"--key", "8:300,230,40,40"}});
    // The box reaches past the 320x240 picture yet is not clipped, and it takes the default cell
    // 8, blur level 3 and mosaic.
    EXPECT_EQ(tools::tracking::collect_keyframes(partly, nullptr, picture, 200, 0, 100)[0].entry,
              test::region(300, 230, 40, 40, 8, 3, REGION_ENABLE | REGION_MOSAIC));
}

} // namespace
