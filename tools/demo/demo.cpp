/*
 * Makes a demonstration folder. It draws a clip of a ball, then drives the plugin through a
 * simulated host with key presses, as a user would, boxing the ball frame by frame and switching
 * effects at each quarter. It then exports the region file, saves the masked video and the
 * unchanged clip, and writes a contact sheet. DemoClip's ball path is used both by make to draw
 * the ball and by demo to place the box, so the box follows the ball exactly. Each output is
 * written to an OutputFile's temporary path, finished, then committed.
 */
#include "tools/demo/demo.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "plugin/controls.h"
#include "region/region.h"
#include "sim/colour.h"
#include "sim/plugin.h"
#include "tools/rendering/host_video.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"

namespace tools {
namespace {

// The box is the ball's diameter plus this margin on each side.
constexpr int region_margin = 6; // around the ball, on each side
constexpr int region_side = 2 * (DemoClip::ball_radius + region_margin);
constexpr int segment = DemoClip::frames / 4;
// The frames of the contact sheet: one from each quarter.
constexpr int sheet_frames[] = {15, 45, 75, 105};
constexpr int gap = 4;

PIXEL_YC rgb(int r, int g, int b)
{
    // PIXEL takes blue, green, red in that order, so the arguments are reversed before conversion
    // to the plugin's YC pixels.
    return sim::rgb_to_yc(PIXEL{static_cast<unsigned char>(b), static_cast<unsigned char>(g),
                                static_cast<unsigned char>(r)});
}

// The user at the keyboard: key presses in the filter's window, each redrawn by the host.
class User {
  public:
    explicit User(sim::Host& host) : host_(host) {}

    void press(int vk, int times = 1)
    {
        for (int i = 0; i < times; i++) {
            host_.key_down(vk);
            host_.key_up(vk);
        }
    }

    // Moves (or, with Shift, resizes) along one axis to the target: coarse steps of 8 while
    // far, then single pixels.
    void step_to(int track, int target, int key_less, int key_more, bool shift = false)
    {
        if (shift) {
            host_.key_down(VK_SHIFT);
        }
        // From 10 to 31: the distance is 21, so Space, two coarse presses, Space, then the
        // distance is read back from the track (5) and 5 single presses follow.
        int distance = target - host_.track(track);
        // The direction key is chosen once from the sign of the first distance.
        const int key = distance < 0 ? key_less : key_more;
        if (std::abs(distance) >= 8) {
            press(VK_SPACE);
            press(key, std::abs(distance) / 8);
            press(VK_SPACE);
            distance = target - host_.track(track);
        }
        press(key, std::abs(distance));
        if (shift) {
            host_.key_up(VK_SHIFT);
        }
    }

    // Ticks exactly the effect boxes of flags; the host redraws after the clicks.
    void choose_effects(unsigned flags)
    {
        // Bit k of flags belongs to box CHECK_FIRST_FLAG + k, from k = 1; bit 0 is not looked at.
        for (int k = 1; k < REGION_FLAG_COUNT; k++) {
            const int want = (flags >> k) & 1;
            // Clicks only the boxes whose ticked state differs from the wanted one.
            if ((host_.check(CHECK_FIRST_FLAG + k) != 0) != (want != 0)) {
                host_.click_check(CHECK_FIRST_FLAG + k);
            }
        }
        host_.show();
    }

  private:
    sim::Host& host_;
};

// Copies an image into the sheet with its top-left corner at (x, y).
void paste(sim::Image& sheet, int sheet_width, const sim::Image& image, int x, int y)
{
    for (int row = 0; row < DemoClip::height; row++) {
        // Copied row by row because the sheet is wider than the image; the image must be
        // DemoClip::width by DemoClip::height.
        std::copy_n(image.begin() + static_cast<ptrdiff_t>(row) * DemoClip::width, DemoClip::width,
                    sheet.begin() + static_cast<ptrdiff_t>(y + row) * sheet_width + x);
    }
}

void write_single_image(const std::filesystem::path& path, const sim::Image& image, int width,
                        int height)
{
    OutputFile out(path, Existing::replace);
    // The writer writes to the temporary path; commit runs only after finish has returned.
    HostVideoWriter writer(out.temp().string(), path.string(),
                           host_video_format(width, height, {1, 1}));
    writer.write(image);
    writer.finish();
    out.commit();
}

} // namespace

// Linear from x = 40 at frame 0 to x = 280 at the last frame, rounded down by integer division.
int DemoClip::ball_x(int frame) { return 40 + 240 * frame / (frames - 1); }

int DemoClip::ball_y(int frame)
{
    // Swings up to 55 pixels around y = 110, one full period every 60 frames; frame 15 gives 110 +
    // 55 = 165.
    return 110 + static_cast<int>(std::lround(55 * std::sin(frame * 2 * M_PI / 60)));
}

sim::Video DemoClip::make()
{
    sim::Video video{width, height, {}};
    for (int f = 0; f < frames; f++) {
        sim::Image image(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                PIXEL_YC p;
                if (y < 180) { // sky with faint clouds
                    // Adding f to x moves the cloud bands one pixel left each frame.
                    const int cloud = ((x + f) / 24 + y / 16) % 3 == 0 ? 30 : 0;
                    p = rgb(120 + y / 3 + cloud, 170 + y / 4 + cloud, 235);
                } else { // ground in stripes
                    p = ((x / 10 + y / 6) % 2) ? rgb(70, 140, 60) : rgb(90, 165, 75);
                }
                const int bx = x - ball_x(f), by = y - ball_y(f);
                if (bx * bx + by * by <= ball_radius * ball_radius) {
                    // A highlight of radius 5 centred 6 pixels up and left of the ball's centre.
                    const bool shine = (bx + 6) * (bx + 6) + (by + 6) * (by + 6) < 25;
                    p = shine ? rgb(255, 230, 230) : rgb(220, 40 + (bx + by + 32) * 2, 50);
                }
                // A checkered 28 by 28 box in 7-pixel squares on the ground, starting at x = 280
                // and moving two pixels left each frame, drawn over everything else.
                const int box_x = 280 - 2 * f;
                if (x >= box_x && x < box_x + 28 && y >= 190 && y < 218) {
                    p = ((x - box_x) / 7 + (y - 190) / 7) % 2 ? rgb(40, 60, 200)
                                                              : rgb(250, 200, 40);
                }
                image[static_cast<size_t>(y) * width + x] = p;
            }
        }
        video.frames.push_back(std::move(image));
    }
    return video;
}

unsigned demo_effects(int frame)
{
    static const unsigned quarters[] = {REGION_MOSAIC, REGION_BLUR, REGION_BLACK,
                                        REGION_MOSAIC | REGION_INVERT};
    // frame / segment picks the quarter; min keeps any frames past four whole segments (when
    // frames is not a multiple of 4) on the last quarter's effects.
    return REGION_ENABLE | quarters[std::min(frame / segment, 3)];
}

void demo(const std::string& dir_name)
{
    const std::filesystem::path dir(dir_name);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // Checked again with is_directory, so the folder is known to exist before anything is written
    // into it.
    if (error || !std::filesystem::is_directory(dir)) {
        throw Failure("cannot make the folder " + dir.string() + ": " + error.message());
    }
    const std::filesystem::path regions = dir / "VLPT-V.dat";
    // The region file's path is given to the host's dialog, so its length is checked before any
    // work is done.
    if (regions.string().size() > sim::dialog_path_limit) {
        throw Failure("the folder's path is longer than the host's dialogs take: " + dir.string());
    }

    std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
    sim::Video clip = DemoClip::make();
    // Copied before the clip is moved into the host, for clip.mp4 and for the sheet's first
    // column.
    const std::vector<sim::Image> originals = clip.frames;
    sim::Host host(plugin->descriptor(), std::move(clip));
    User user(host);

    // Open the clip, size the box around the ball, then follow it frame by frame, switching
    // the effects at each quarter. "write" turns itself on with the first change.
    host.go_to(0);
    host.drag_track(TRACK_BLUR_LEVEL, 4);
    host.drag_track(TRACK_CELL, 10);
    // Shift with S/F sizes the width and with E/D the height, both to region_side.
    user.step_to(TRACK_WIDTH, region_side, 'S', 'F', true);
    user.step_to(TRACK_HEIGHT, region_side, 'E', 'D', true);
    std::map<int, sim::Image> views;
    for (int f = 0; f < DemoClip::frames; f++) {
        if (f > 0) {
            // The right arrow moves to the next frame before the box is placed on it.
            user.press(VK_RIGHT);
        }
        if (f % segment == 0) {
            // Runs on the first frame of each quarter: 0, segment, 2 * segment and so on.
            user.choose_effects(demo_effects(f));
        }
        // The top-left corner is placed at the ball's position minus half the side, which centres
        // the box on the ball.
        user.step_to(TRACK_X, DemoClip::ball_x(f) - region_side / 2, 'S', 'F');
        user.step_to(TRACK_Y, DemoClip::ball_y(f) - region_side / 2, 'E', 'D');
        // Every frame's editing view is kept, with its outline; the sheet uses four of them, for
        // its middle column.
        views[f] = host.edit_image();
    }

    // The path is queued before export_regions, so the dialog it opens gets this path.
    host.queue_dialog(regions.string());
    host.export_regions();
    // Success is judged by whether the file now exists.
    if (!std::filesystem::exists(regions)) {
        throw Failure("cannot write " + regions.string());
    }

    const std::filesystem::path masked = dir / "masked.mp4";
    std::map<int, sim::Image> saved;
    const VideoFormat clip_format = host_video_format(DemoClip::width, DemoClip::height, {30, 1});
    {
        OutputFile out(masked, Existing::replace);
        HostVideoWriter writer(out.temp().string(), masked.string(), clip_format);
        // save calls back with each frame's index and image; each image is written and also kept
        // for the sheet's last column.
        host.save([&](int f, const sim::Image& image) {
            writer.write(image);
            saved[f] = image;
        });
        // finish comes before commit, so the file is complete before it takes its final name.
        writer.finish();
        out.commit();
    }

    // The clip as it was, for trying the other commands on (render, track).
    const std::filesystem::path original = dir / "clip.mp4";
    {
        OutputFile out(original, Existing::replace);
        HostVideoWriter writer(out.temp().string(), original.string(), clip_format);
        for (const sim::Image& image : originals) {
            writer.write(image);
        }
        writer.finish();
        out.commit();
    }

    // Rows of original | editing view with the outline | saved result.
    const int columns = 3, rows = static_cast<int>(std::size(sheet_frames));
    // Each column and row has a gap before it, plus one after the last: width 3W + 16, height 4H +
    // 20 with gap 4.
    const int sheet_width = columns * DemoClip::width + (columns + 1) * gap;
    const int sheet_height = rows * DemoClip::height + (rows + 1) * gap;
    // Filled with dark grey, which shows in the gaps.
    sim::Image sheet(static_cast<size_t>(sheet_width) * sheet_height, rgb(32, 32, 32));
    for (int r = 0; r < rows; r++) {
        const int f = sheet_frames[r];
        const int y = gap + r * (DemoClip::height + gap);
        // The columns start at x = gap, 2 * gap + width and 3 * gap + 2 * width.
        paste(sheet, sheet_width, originals[f], gap, y);
        paste(sheet, sheet_width, views[f], 2 * gap + DemoClip::width, y);
        paste(sheet, sheet_width, saved[f], 3 * gap + 2 * DemoClip::width, y);
    }
    const std::filesystem::path preview = dir / "preview.png";
    write_single_image(preview, sheet, sheet_width, sheet_height);

    std::printf("region file:   %s\n", regions.string().c_str());
    std::printf("original clip: %s\n", original.string().c_str());
    std::printf("masked video:  %s (%d frames, %dx%d)\n", masked.string().c_str(), DemoClip::frames,
                DemoClip::width, DemoClip::height);
    std::printf("contact sheet: %s (frames", preview.string().c_str());
    // The frame numbers are printed from sheet_frames, so they match the sheet's rows.
    for (int f : sheet_frames) {
        std::printf(" %d", f);
    }
    std::printf(": original | editing view with the outline | saved)\n");
}

} // namespace tools
