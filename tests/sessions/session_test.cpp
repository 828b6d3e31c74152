// Editing sessions as a user plays them: keys and clicks in the settings window, stepping through
// the clip, importing and exporting the table, saving. What the host shows and saves is checked
// against simple models of the effects built from the original frames.
#include <algorithm>
#include <optional>

#include "sim/colour.h"
#include "tests/sessions/session.h"

namespace session {
namespace {

const PIXEL_YC black_pixel{0, 0, 0};

PIXEL_YC inverted(PIXEL_YC p)
{
    PIXEL c = sim::yc_to_rgb(p);
    return sim::rgb_to_yc(PIXEL{static_cast<unsigned char>(255 - c.b),
                                static_cast<unsigned char>(255 - c.g),
                                static_cast<unsigned char>(255 - c.r)});
}

// Models of what the host should show, applied to a copy of an image of the given width.
struct Picture {
    sim::Image image;
    int width;

    int height() const { return static_cast<int>(image.size()) / width; }
    PIXEL_YC& at(int x, int y) { return image[static_cast<size_t>(y) * width + x]; }
    template <class F> Picture& each(Rect r, F f)
    {
        for (int y = std::max(r.y0, 0); y < std::min(r.y1, height()); y++) {
            for (int x = std::max(r.x0, 0); x < std::min(r.x1, width); x++) {
                f(x, y, at(x, y));
            }
        }
        return *this;
    }
    Picture& black(Rect r)
    {
        return each(r, [](int, int, PIXEL_YC& p) { p = black_pixel; });
    }
    Picture& invert(Rect r)
    {
        return each(r, [](int, int, PIXEL_YC& p) { p = inverted(p); });
    }
    // Each square of the image's cell grid takes the value of its top-left pixel.
    Picture& mosaic(Rect r, int cell)
    {
        const sim::Image before = image;
        return each(r, [&](int x, int y, PIXEL_YC& p) {
            p = before[static_cast<size_t>(y / cell * cell) * width + x / cell * cell];
        });
    }
    // The outline's pixels are inverted once, except the corner (x0, y0) that both of its
    // lines pass (inverted twice) and the corner (x1, y1) that neither reaches.
    Picture& outline(Rect r)
    {
        return each(Rect{r.x0, r.y0, r.x1 + 1, r.y1 + 1}, [&](int x, int y, PIXEL_YC& p) {
            const bool corner = (x == r.x0 && y == r.y0) || (x == r.x1 && y == r.y1);
            if (r.on_outline(x, y) && !corner) {
                p = inverted(p);
            }
        });
    }
};

Picture picture(const sim::Image& image, int width) { return Picture{image, width}; }

// Compares a shown or saved image with its model and names the first pixels that differ.
::testing::AssertionResult same(const sim::Image& actual, const Picture& expected)
{
    const auto diff = differences(actual, expected.image, expected.width);
    if (diff.empty() && actual.size() == expected.image.size()) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << diff.size() << " pixels differ, first at";
    for (size_t i = 0; i < diff.size() && i < 4; i++) {
        failure << " (" << diff[i].first << ", " << diff[i].second << ")";
    }
    return failure;
}

const uint32_t enable = REGION_ENABLE;

// The entry the first processing call writes everywhere: the middle third of the image.
REGION fill_of(int width, int height)
{
    return region(width / 3, height / 3, width / 3, height / 3, 4, 1, enable);
}

} // namespace

// F, then Right, then Left under "auto-read", from the default switches.
TEST_F(Session, TypicalEventRecordsTheMoveAndReviewsOnTheWayBack)
{
    sim::Host& h = open(clip(128, 96, 8, {60, 40, 0, 0, 12}), 160, 112);
    h.show();
    // The default controls differ from the fill, so "write" turns on and entry 0 takes them.
    EXPECT_EQ(h.check(CHECK_WRITE), 1);

    press('F');
    EXPECT_EQ(h.track(TRACK_X), 1);
    EXPECT_TRUE(same(h.edit_image(), picture(original(0), width()).outline({1, 0, 21, 50})));

    press(VK_RIGHT);
    EXPECT_EQ(h.frame(), 1);
    EXPECT_TRUE(same(h.edit_image(), picture(original(1), width()).outline({1, 0, 21, 50})));
    press('F'); // frame 1 now differs from frame 0

    press(VK_LEFT);
    EXPECT_EQ(h.frame(), 0);
    EXPECT_EQ(h.check(CHECK_WRITE), 0);
    EXPECT_EQ(h.track(TRACK_X), 1) << "the controls show entry 0 again";
    EXPECT_TRUE(same(h.edit_image(), picture(original(0), width()).outline({1, 0, 21, 50})));
    EXPECT_EQ(h.set_frame_requests(), (std::vector<int>{1, 0}));

    const Bytes t = table();
    EXPECT_EQ(entry_of(t, 0), region(1, 0, 20, 50, 8, 1, enable));
    EXPECT_EQ(entry_of(t, 1), region(2, 0, 20, 50, 8, 1, enable));
    EXPECT_EQ(entry_of(t, 2), fill_of(128, 96)) << "frames not visited keep the fill";
}

// A black box set up once, then moved along with a square over 30 frames: Right, then the keys
// that follow the square's step. Saving hides the square on every frame, with no outline.
TEST_F(Session, RegionFollowsAMovingSquareOverThirtyFrames)
{
    const Square square{20, 15, 3, 2, 16};
    sim::Host& h = open(clip(128, 96, 30, square));
    h.show();
    h.click_check(CHECK_BLACK);
    h.show();
    // 20 x 20 at (18, 13): height 50 down by 3 coarse and 6 fine steps, then the position.
    press(VK_SPACE);
    shift_press('E', 3);
    press('F', 2);
    press('D');
    press(VK_SPACE);
    shift_press('E', 6);
    press('F', 2);
    press('D', 5);
    ASSERT_EQ(std::vector<int>({h.track(0), h.track(1), h.track(2), h.track(3)}),
              std::vector<int>({18, 13, 20, 20}));

    auto box = [](int f) { return Rect{18 + 3 * f, 13 + 2 * f, 38 + 3 * f, 33 + 2 * f}; };
    EXPECT_TRUE(same(h.edit_image(), picture(original(0), width()).black(box(0)).outline(box(0))));
    for (int f = 1; f < 30; f++) {
        press(VK_RIGHT);
        press('F', 3);
        press('D', 2);
        ASSERT_EQ(h.frame(), f);
        EXPECT_TRUE(
            same(h.edit_image(), picture(original(f), width()).black(box(f)).outline(box(f))))
            << "frame " << f;
    }

    const Bytes recorded = table();
    for (int f = 0; f < 30; f++) {
        EXPECT_EQ(entry_of(recorded, f),
                  region(18 + 3 * f, 13 + 2 * f, 20, 20, 8, 1, enable | REGION_BLACK))
            << "frame " << f;
    }
    EXPECT_EQ(entry_of(recorded, 30), fill_of(128, 96));

    const std::vector<sim::Image> saved = save();
    ASSERT_EQ(saved.size(), 30u);
    for (int f = 0; f < 30; f++) {
        EXPECT_TRUE(same(saved[f], picture(original(f), width()).black(box(f)))) << "frame " << f;
    }
    EXPECT_EQ(table(), recorded) << "saving changed the table";
}

// A table made elsewhere, imported and replayed by saving with "write" and "auto-write" off:
// every frame is masked by its own entry, and the table comes out unchanged.
TEST_F(Session, ImportedTableIsReplayedWhileSaving)
{
    sim::Host& h = open(clip(96, 72, 8, {30, 20, 1, 1, 10}), 128, 80);
    std::vector<REGION> entries = test::every_effect_table();
    // Every effect: black, then inverted to white.
    entries[7] = region(40, 30, 30, 30, 8, 3,
                        enable | REGION_MOSAIC | REGION_BLUR | REGION_BLACK | REGION_INVERT);
    const Bytes file = encode_table(entries);
    write("regions.dat", file);

    h.show();
    import_from("regions.dat");
    h.click_check(CHECK_WRITE);
    h.click_check(CHECK_AUTO_WRITE);
    ASSERT_EQ(h.check(CHECK_WRITE), 0);
    ASSERT_EQ(h.check(CHECK_AUTO_WRITE), 0);

    const std::vector<sim::Image> saved = save();
    ASSERT_EQ(saved.size(), 8u);
    auto model = [&](int f) { return picture(original(f), width()); };
    auto r = [&](int f) { return rect_of(entries[f]); };
    EXPECT_TRUE(same(saved[0], model(0).black(r(0))));
    EXPECT_TRUE(same(saved[1], model(1).invert(r(1))));
    EXPECT_TRUE(same(saved[2], model(2).mosaic(r(2), 6)));
    EXPECT_TRUE(same(saved[4], model(4).mosaic(r(4), 4).invert(r(4))));
    EXPECT_TRUE(same(saved[5], model(5)));
    EXPECT_TRUE(same(saved[6], model(6).black(r(6))));
    EXPECT_TRUE(same(
        saved[7], model(7).each(r(7), [](int, int, PIXEL_YC& p) { p = inverted(black_pixel); })));

    // The blur changes pixels inside its rectangle only.
    const auto blurred = differences(saved[3], original(3), width());
    EXPECT_GT(blurred.size(), 600u);
    EXPECT_TRUE(std::all_of(blurred.begin(), blurred.end(),
                            [&](auto p) { return r(3).contains(p.first, p.second); }));

    EXPECT_EQ(table(), file) << "saving changed the imported table";
}

// With "プレビュー" off the editing view shows the outline only; saving still applies the effects.
TEST_F(Session, PreviewOffShowsOnlyTheOutlineWhileEditing)
{
    sim::Host& h = open(clip(96, 72, 4, {4, 4, 0, 0, 10}));
    const Rect r{0, 0, 20, 50};
    h.show();
    h.click_check(CHECK_BLACK);
    h.show();
    EXPECT_TRUE(same(h.edit_image(), picture(original(0), width()).black(r).outline(r)));

    h.click_check(CHECK_PREVIEW);
    h.show();
    EXPECT_TRUE(same(h.edit_image(), picture(original(0), width()).outline(r)));
    press(VK_RIGHT);
    EXPECT_TRUE(same(h.edit_image(), picture(original(1), width()).outline(r)));

    const std::vector<sim::Image> saved = save();
    EXPECT_TRUE(same(saved[0], picture(original(0), width()).black(r)));
    EXPECT_TRUE(same(saved[1], picture(original(1), width()).black(r)));
    EXPECT_TRUE(same(saved[2], picture(original(2), width()))) << "the fill enables no effect";
}

// A video of 10,000 frames is left alone: no pixel, no table, no refresh. When the count drops
// below the limit, the first processing call happens then.
TEST_F(Session, FrameCountGuardLeavesTooLongVideosAlone)
{
    sim::Host& h = open(clip(64, 48, 4, {8, 8, 2, 0, 8}));
    h.set_reported_frame_count(10000);
    h.show();
    EXPECT_TRUE(same(h.edit_image(), picture(original(0), width())));
    press('F');
    EXPECT_EQ(h.track(TRACK_X), 1) << "the keys still move the control";
    press(VK_RIGHT);
    EXPECT_TRUE(same(h.edit_image(), picture(original(1), width())));
    EXPECT_EQ(h.window_updates(), 1) << "only the key's own refresh";
    EXPECT_EQ(table(), Bytes(REGION_FILE_BYTES, 0)) << "the table was never filled";

    h.set_reported_frame_count(9999);
    h.show();
    // A forward step from frame 0 with "write" off: entry 1 (the fill) is loaded and shown.
    const REGION fill = fill_of(64, 48);
    EXPECT_EQ(std::vector<int>({h.track(0), h.track(1), h.track(2), h.track(3), h.track(4)}),
              std::vector<int>({fill.x, fill.y, fill.width, fill.height, fill.cell}));
    EXPECT_TRUE(same(h.edit_image(), picture(original(1), width()).outline(rect_of(fill))));
}

// Export, change, import: the exported table comes back. A fresh load that imports the same
// file shows the same frames. A short file replaces only the entries it holds.
TEST_F(Session, RegionFilesRoundTripThroughTheDialogs)
{
    sim::Host& h = open(clip(96, 72, 6, {10, 10, 4, 3, 12}));
    h.show();
    h.click_check(CHECK_MOSAIC);
    press('F', 5);
    press(VK_RIGHT);
    press('D', 4);
    press(VK_RIGHT);
    h.click_check(CHECK_INVERT);
    h.show();
    export_to("a.dat");
    const Bytes a = read("a.dat");
    ASSERT_EQ(a.size(), static_cast<size_t>(REGION_FILE_BYTES));
    EXPECT_EQ(entry_of(a, 2), region(5, 4, 20, 50, 8, 1, enable | REGION_MOSAIC | REGION_INVERT));

    press('F', 10);
    ASSERT_NE(table(), a);
    import_from("a.dat");
    EXPECT_EQ(table(), a);

    auto views = [&] {
        host().set_check(CHECK_WRITE, 0);
        host().set_check(CHECK_AUTO_WRITE, 0);
        std::vector<sim::Image> shown;
        for (int f = 0; f < 6; f++) {
            host().go_to(f);
            shown.push_back(host().edit_image());
        }
        return shown;
    };
    const std::vector<sim::Image> first = views();

    reopen().show();
    import_from("a.dat");
    EXPECT_EQ(views(), first) << "a fresh load shows the imported table differently";
    EXPECT_EQ(table(), a);

    std::vector<REGION> head{region(1, 2, 30, 30, 4, 1, enable | REGION_BLACK),
                             region(3, 4, 30, 30, 4, 2, enable | REGION_BLUR)};
    Bytes short_file = encode_table(head);
    short_file.resize(2 * sizeof(REGION));
    write("short.dat", short_file);
    import_from("short.dat");
    Bytes expected = a;
    std::copy(short_file.begin(), short_file.end(), expected.begin());
    EXPECT_EQ(table(), expected);
}

// Cancelling either dialog changes nothing and writes nothing.
TEST_F(Session, CancelledDialogsChangeNothing)
{
    sim::Host& h = open(clip(64, 48, 3, {8, 8, 0, 0, 8}));
    h.show();
    press('F', 3);
    const Bytes before = table();
    const int calls = h.proc_calls();

    h.queue_dialog(std::nullopt);
    EXPECT_EQ(h.import_regions(), 0);
    EXPECT_EQ(h.dialog_filter(), "*.*");
    EXPECT_EQ(h.dialog_default(), "VLPT-V.dat");
    h.queue_dialog(std::nullopt);
    EXPECT_EQ(h.export_regions(), 0);
    EXPECT_EQ(h.dialog_default(), "VLPT-V.dat");

    EXPECT_EQ(h.proc_calls(), calls) << "a cancelled dialog redrew the frame";
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(table(), before);
}

} // namespace session
