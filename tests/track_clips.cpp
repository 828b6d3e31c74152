/*
 * Builds synthetic video clips with a known answer for each frame, then runs the tracking engine
 * on them and scores the result. Procedural noise textures become backdrops, patches and sprites,
 * and patch_clip, scene_clip and demo_clip draw them frame by frame, each pushing one truth
 * rectangle per frame (what can be seen of the target). The fixture builders fill a ScenePlan with
 * actors whose centre and scale are functions of time, seeded per variant so every clip is
 * reproducible. store_of shrinks a clip into a FrameStore. track_clip seeds keyframes from the
 * truth boxes, runs the engine, builds and flags the table, then sorts each frame into hidden,
 * covered or uncovered to score coverage, mask size and flag rates.
 */
#include "tests/track_clips.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "sim/colour.h"
#include "tools/demo/demo.h"

namespace test {

using namespace tools::tracking;

namespace {

// Coloured noise over three scales of detail, like foliage or gravel: base +- spread.
cv::Mat texture(cv::Size size, unsigned seed, cv::Scalar base, cv::Scalar spread)
{
    // Each octave is a coarse grid of uniform noise in [-1, 1] (one value per cell of 48, 12 or 3
    // pixels) upscaled by cubic interpolation; the weights add up to 1, so the sum stays near [-1,
    // 1].
    cv::RNG rng(seed);
    cv::Mat sum(size, CV_32FC3, cv::Scalar::all(0));
    const std::pair<int, float> octaves[] = {{48, 0.55f}, {12, 0.3f}, {3, 0.15f}};
    for (const auto& [cell, weight] : octaves) {
        // The +2 cells make the upscaled grid at least as large as size even when size is not a
        // multiple of the cell, e.g. a height of 360 with cell 48 gives 9 rows, i.e. 432 pixels.
        cv::Mat small(size.height / cell + 2, size.width / cell + 2, CV_32FC3);
        rng.fill(small, cv::RNG::UNIFORM, -1.0, 1.0);
        cv::Mat up;
        cv::resize(small, up, cv::Size(small.cols * cell, small.rows * cell), 0, 0,
                   cv::INTER_CUBIC);
        sum += up(cv::Rect(0, 0, size.width, size.height)) * weight;
    }
    cv::Mat out(size, CV_8UC3);
    for (int y = 0; y < size.height; y++) {
        for (int x = 0; x < size.width; x++) {
            const cv::Vec3f v = sum.at<cv::Vec3f>(y, x);
            cv::Vec3b& o = out.at<cv::Vec3b>(y, x);
            for (int c = 0; c < 3; c++) {
                // The 1.6 gain stretches the summed noise, so a pixel can go past base +- spread
                // and saturate_cast clamps it to 0..255; e.g. base 128, spread 50, v 0.5 gives
                // 168.
                o[c] = cv::saturate_cast<uchar>(base[c] + spread[c] * v[c] * 1.6);
            }
        }
    }
    return out;
}

// A surface in daylight: brightness varying over three scales of detail (base +- spread), its
// colour only a little (chroma, a share of spread).
cv::Mat lit_texture(cv::Size size, unsigned seed, cv::Scalar base, double spread, double chroma)
{
    // Both textures are centred on 128, so only their deviations are used: channel 0 of the first
    // as a shared brightness offset, the per-channel deviation of the second as a small colour
    // shift.
    const cv::Mat grey = texture(size, seed, cv::Scalar::all(128), cv::Scalar::all(spread));
    const cv::Mat colour =
        texture(size, seed + 1, cv::Scalar::all(128), cv::Scalar::all(spread * chroma));
    cv::Mat out(size, CV_8UC3);
    for (int y = 0; y < size.height; y++) {
        for (int x = 0; x < size.width; x++) {
            const int l = grey.at<cv::Vec3b>(y, x)[0] - 128;
            const cv::Vec3b c = colour.at<cv::Vec3b>(y, x);
            cv::Vec3b& o = out.at<cv::Vec3b>(y, x);
            for (int k = 0; k < 3; k++) {
                // E.g. base (110, 115, 120), l = +10 and colour (131, 125, 128) give (123, 122,
                // 130).
                o[k] = cv::saturate_cast<uchar>(base[k] + l + (c[k] - 128));
            }
        }
    }
    return out;
}

// An object with its own look: a warm base with darker and lighter blobs and a few stripes.
cv::Mat patch_texture(cv::Size size, unsigned seed)
{
    // Colours here are in OpenCV's BGR order (demo_clip writes b, g, r), so this base is
    // red-heavy.
    cv::Mat p = texture(size, seed, cv::Scalar(40, 90, 200), cv::Scalar(30, 40, 50));
    // A separate generator derived from the seed keeps blob placement reproducible and independent
    // of the noise inside texture().
    cv::RNG rng(seed * 7 + 3);
    for (int i = 0; i < 9; i++) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Size axes(rng.uniform(size.width / 12, size.width / 5),
                            rng.uniform(size.height / 12, size.height / 5));
        // The nine blobs cycle through three colours, three blobs of each.
        const cv::Scalar colour = i % 3 == 0   ? cv::Scalar(30, 30, 60)
                                  : i % 3 == 1 ? cv::Scalar(200, 230, 250)
                                               : cv::Scalar(160, 60, 40);
        cv::ellipse(p, c, axes, rng.uniform(0, 180), 0, 360, colour, cv::FILLED, cv::LINE_AA);
    }
    for (int i = 0; i < 3; i++) {
        // Three dark stripes start at a quarter, half and three quarters of the height and fall by
        // a sixth of the height across the patch; they are at least 2 pixels thick.
        const int y = size.height * (i + 1) / 4;
        cv::line(p, cv::Point(0, y), cv::Point(size.width, y + size.height / 6),
                 cv::Scalar(20, 20, 20), std::max(2, size.height / 30), cv::LINE_AA);
    }
    return p;
}

// Camera noise: the same few noise pictures in turn, added with saturation.
void add_noise(cv::Mat& frame, unsigned seed)
{
    // Built once on first call: seven 1920x1080 pictures of Gaussian noise (sigma 3) with a fixed
    // seed, stored as signed 16-bit so noise can darken as well as brighten. Frames must be no
    // larger than 1920x1080 for the crop below.
    static const std::vector<cv::Mat> pool = [] {
        std::vector<cv::Mat> p;
        cv::RNG rng(99);
        for (int i = 0; i < 7; i++) {
            cv::Mat noise(1080, 1920, CV_16SC3);
            rng.fill(noise, cv::RNG::NORMAL, 0, 3);
            p.push_back(noise);
        }
        return p;
    }();
    // The seed picks a picture modulo the pool size, so successive frame numbers cycle through the
    // seven pictures and the noise repeats every seven frames.
    const cv::Mat& noise = pool[seed % pool.size()];
    // With an 8-bit output type the sum of the 8-bit frame and the signed noise saturates to
    // 0..255.
    cv::add(frame, noise(cv::Rect(0, 0, frame.cols, frame.rows)), frame, cv::noArray(), CV_8U);
}

// Draws `picture` scaled by s with its top-left corner at (x, y), sub-pixel; a mask (8-bit,
// same size) chooses the pixels drawn. Only the pixels under the picture are touched.
void draw_scaled(cv::Mat& frame, const cv::Mat& picture, const cv::Mat& mask, double x, double y,
                 double s)
{
    // The drawn area is padded one pixel before and two after the picture's scaled extent, for the
    // sub-pixel offset and bilinear spread, then clipped to the frame. E.g. x = 10.4, s = 1.5, 76
    // columns: area starts at 9 and is 117 wide, covering the picture's span 10.4..124.4.
    const cv::Rect area =
        cv::Rect(static_cast<int>(std::floor(x)) - 1, static_cast<int>(std::floor(y)) - 1,
                 static_cast<int>(std::ceil(picture.cols * s)) + 3,
                 static_cast<int>(std::ceil(picture.rows * s)) + 3) &
        cv::Rect(0, 0, frame.cols, frame.rows);
    if (area.empty()) {
        return;
    }
    // Maps picture pixel (u, v) to (s*u + x - area.x, s*v + y - area.y) inside the area, so the
    // fractional part of x and y carries into the warp (1.4 in the example above).
    const cv::Matx23d m(s, 0, x - area.x, 0, s, y - area.y);
    cv::Mat warped, warped_mask;
    // Outside the picture the constant border is zero, so the warped mask is zero there and those
    // frame pixels are left as they are; the mask's edge pixels get fractional alpha from the same
    // interpolation.
    cv::warpAffine(picture, warped, m, area.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpAffine(mask, warped_mask, m, area.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::Mat target = frame(area);
    for (int row = 0; row < area.height; row++) {
        for (int col = 0; col < area.width; col++) {
            const int a = warped_mask.at<uchar>(row, col);
            if (a == 0) {
                continue;
            }
            cv::Vec3b& o = target.at<cv::Vec3b>(row, col);
            const cv::Vec3b w = warped.at<cv::Vec3b>(row, col);
            for (int c = 0; c < 3; c++) {
                // Rounded alpha blend: e.g. o = 100, w = 200, a = 128 gives (12700 + 25600 + 127)
                // / 255 = 150.
                o[c] = static_cast<uchar>((o[c] * (255 - a) + w[c] * a + 127) / 255);
            }
        }
    }
}

} // namespace

// Draws one textured patch moving along plan.path at plan.scale over one of two scenes; from
// plan.cut on, the scene changes and the path is shifted by plan.jump. A negative cut means no
// cut.
Clip patch_clip(const PatchPlan& plan)
{
    Clip clip;
    clip.size = plan.size;
    clip.cut = plan.cut;
    // The two scenes differ in seed and base colour, so a cut changes the whole picture.
    const cv::Mat scenes[2] = {
        texture(plan.size, plan.seed, cv::Scalar(90, 140, 110), cv::Scalar(50, 50, 50)),
        texture(plan.size, plan.seed + 100, cv::Scalar(170, 120, 90), cv::Scalar(60, 40, 40))};
    const cv::Mat occluder =
        texture(plan.size, plan.seed + 200, cv::Scalar(128, 128, 128), cv::Scalar(70, 70, 70));
    const cv::Mat patch = patch_texture(plan.patch, plan.seed + 300);
    // A full mask draws the patch as a solid rectangle.
    const cv::Mat mask(plan.patch, CV_8U, cv::Scalar::all(255));
    for (int t = 0; t < plan.frames; t++) {
        const bool after_cut = plan.cut >= 0 && t >= plan.cut;
        cv::Mat frame = scenes[after_cut ? 1 : 0].clone();
        cv::Point2d p = plan.path(t);
        if (after_cut) {
            p += plan.jump;
        }
        const double s = plan.scale(t);
        draw_scaled(frame, patch, mask, p.x, p.y, s);
        // What can be seen of the patch.
        const cv::Rect2d truth = cv::Rect2d(p.x, p.y, plan.patch.width * s, plan.patch.height * s) &
                                 cv::Rect2d(0, 0, plan.size.width, plan.size.height);
        // Inclusive frame range: a bar taken from the fixed occluder texture covers the right-hand
        // share of the visible patch and reaches 30 pixels above and below it, clipped to the
        // frame.
        if (t >= plan.occluded_from && t <= plan.occluded_to) {
            const double w = truth.width * plan.occluded_share;
            const cv::Rect bar = cv::Rect(cv::Rect2d(truth.x + truth.width - w, truth.y - 30, w,
                                                     truth.height + 60)) &
                                 cv::Rect(0, 0, plan.size.width, plan.size.height);
            if (!bar.empty()) {
                occluder(bar).copyTo(frame(bar));
            }
        }
        // Frame index folds the seed in; add_noise reduces it modulo its pool size.
        add_noise(frame, plan.seed * 1000 + static_cast<unsigned>(t));
        clip.frames.push_back(frame);
        clip.truth.push_back(truth);
    }
    return clip;
}

// x drifts 520 pixels right over 180 frames with a 50-pixel sway of period 90, y sways 90 pixels
// with period 120, and scale grows from 1 to 1.5 over 180 frames; at t = 0 the corner is at (120,
// 200). Frames 30..37 are 40% occluded, and a cut at 100 shifts the path by (-220, 60).
PatchPlan moderate_plan()
{
    PatchPlan plan;
    plan.path = [](int t) {
        return cv::Point2d(120 + 520.0 * t / 180 + 50 * std::sin(2 * M_PI * t / 90),
                           200 + 90 * std::sin(2 * M_PI * t / 120));
    };
    plan.scale = [](int t) { return 1.0 + 0.5 * t / 180; };
    plan.occluded_from = 30;
    plan.occluded_to = 37;
    plan.occluded_share = 0.4;
    plan.cut = 100;
    plan.jump = cv::Point2d(-220, 60);
    return plan;
}

// x swings 360 pixels with period 38 frames plus a 50-pixel jitter of period 10; scale rises from
// 0.45 at t = 0 to 2.2 at t = 60 and back over 120 frames. Frames 40..56 are 70% occluded; the cut
// at 95 shifts by (60, 60).
PatchPlan hard_plan()
{
    PatchPlan plan;
    plan.path = [](int t) {
        return cv::Point2d(400 + 360 * std::sin(2 * M_PI * t / 38) +
                               50 * std::sin(2 * M_PI * t / 10),
                           200 + 110 * std::sin(2 * M_PI * t / 55 + 1));
    };
    plan.scale = [](int t) { return 0.45 + 1.75 * (0.5 - 0.5 * std::cos(2 * M_PI * t / 120)); };
    plan.occluded_from = 40;
    plan.occluded_to = 56;
    plan.occluded_share = 0.7;
    plan.cut = 95;
    plan.jump = cv::Point2d(60, 60);
    plan.seed = 7;
    return plan;
}

namespace {

// A face facing the camera, side x side pixels with its outline's alpha; shading makes the
// eye sockets and mouth darker than the cheeks and forehead, as the cascades expect.
void face_picture(int side, cv::Mat& picture, cv::Mat& mask)
{
    // The face is an ellipse centred at (0.5, 0.52) of the side with half-axes 0.40 and 0.50 of
    // it; r is the normalised squared radius, so only r <= 1 is drawn and the shade falls by up to
    // 35% towards the rim.
    picture = cv::Mat(side, side, CV_8UC3, cv::Scalar::all(0));
    mask = cv::Mat(side, side, CV_8U, cv::Scalar::all(0));
    const double s = side;
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            const double u = (x - s / 2) / (s * 0.40), v = (y - s * 0.52) / (s * 0.50);
            const double r = u * u + v * v;
            if (r > 1) {
                continue;
            }
            mask.at<uchar>(y, x) = 255;
            const double shade = 1.0 - 0.35 * r;
            double b = 120 * shade, g = 150 * shade, red = 200 * shade;
            // Each feature darkens multiplicatively by a Gaussian bump centred at (cx, cy) with
            // radii (rx, ry), all as fractions of side, so overlapping features compound. At the
            // centre of an eye r is 0.18, red is about 187 and becomes about 28 after the 0.85
            // darkening.
            const auto dark = [&](double cx, double cy, double rx, double ry, double amount) {
                const double du = (x - cx * s) / (rx * s), dv = (y - cy * s) / (ry * s);
                // exp(-2 d^2): one radius away the darkening is about 13.5% of amount.
                const double k = std::exp(-(du * du + dv * dv) * 2.0) * amount;
                b *= 1 - k;
                g *= 1 - k;
                red *= 1 - k;
            };
            dark(0.35, 0.42, 0.09, 0.045, 0.85); // eyes
            dark(0.65, 0.42, 0.09, 0.045, 0.85);
            dark(0.35, 0.34, 0.11, 0.02, 0.7); // brows
            dark(0.65, 0.34, 0.11, 0.02, 0.7);
            dark(0.5, 0.60, 0.05, 0.03, 0.45); // nostrils
            dark(0.5, 0.74, 0.14, 0.03, 0.75); // mouth
            dark(0.5, 0.10, 0.45, 0.12, 0.9);  // hair
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<uchar>(b), cv::saturate_cast<uchar>(g),
                          cv::saturate_cast<uchar>(red));
        }
    }
}

} // namespace

// Converts each frame of the demo video to a BGR Mat through yc_to_rgb; truth is the ball's
// square, centre +- radius inclusive, hence the side 2r + 1.
Clip demo_clip()
{
    using tools::DemoClip;
    Clip clip;
    clip.size = cv::Size(DemoClip::width, DemoClip::height);
    const sim::Video video = DemoClip::make();
    for (int f = 0; f < DemoClip::frames; f++) {
        cv::Mat frame(clip.size, CV_8UC3);
        const sim::Image& image = video.frames[static_cast<size_t>(f)];
        for (int y = 0; y < DemoClip::height; y++) {
            for (int x = 0; x < DemoClip::width; x++) {
                // Images are row-major, width pixels to a row.
                const PIXEL p = sim::yc_to_rgb(image[static_cast<size_t>(y) * DemoClip::width + x]);
                frame.at<cv::Vec3b>(y, x) = cv::Vec3b(p.b, p.g, p.r);
            }
        }
        clip.frames.push_back(frame);
        const int r = DemoClip::ball_radius;
        clip.truth.emplace_back(DemoClip::ball_x(f) - r, DemoClip::ball_y(f) - r, 2 * r + 1,
                                2 * r + 1);
    }
    return clip;
}

// ---- scenes

namespace {

// The bounding box of the pixels of an 8-bit mask at or above half.
cv::Rect2d mask_box(const cv::Mat& mask)
{
    // THRESH_BINARY keeps values above 127, i.e. 128 and up. A mask with nothing on gives an empty
    // box, which track_clip counts as hidden.
    cv::Mat on;
    cv::threshold(mask, on, 127, 255, cv::THRESH_BINARY);
    const cv::Rect box = cv::boundingRect(on);
    return box.area() > 0 ? cv::Rect2d(box) : cv::Rect2d();
}

// The sprite's outline drawn at scale s with its top-left corner at (x, y) in a picture of
// that size.
cv::Mat mask_at(const Sprite& sprite, double x, double y, double s, cv::Size size)
{
    cv::Mat out;
    // Unlike draw_scaled, the whole picture-sized mask is warped, as needed for combining outlines
    // of several actors.
    const cv::Matx23d m(s, 0, x, 0, s, y);
    cv::warpAffine(sprite.mask, out, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return out;
}

// Where an actor's top-left corner lies at time t, and its scale.
cv::Point2d corner(const Actor& a, const Sprite& sprite, double t, double* scale)
{
    // Corner = centre minus half the scaled picture size, using the posed sprite so a pose that
    // changes size stays centred. E.g. a 76x84 sprite at scale 1 centred on (100, 200) has its
    // corner at (62, 158).
    const double s = a.scale(t);
    const cv::Point2d c = a.centre(t);
    *scale = s;
    return cv::Point2d(c.x - sprite.picture.cols * s / 2, c.y - sprite.picture.rows * s / 2);
}

// The actor's sprite at time t.
Sprite posed(const Actor& a, double t) { return a.pose ? a.pose(a.sprite, t) : a.sprite; }

// Draws three values in [lo, hi) in B, G, R order; each call advances the generator by three,
// which the callers' later draws depend on.
cv::Scalar seeded_colour(cv::RNG& rng, int lo, int hi)
{
    return cv::Scalar(rng.uniform(lo, hi), rng.uniform(lo, hi), rng.uniform(lo, hi));
}

} // namespace

// A patch texture blended 70/30 with a seeded flat colour, under an anti-aliased ellipse inscribed
// with a one-pixel margin (76x84 gives axes 37x41 about (38, 42)).
Sprite blob_sprite(cv::Size size, unsigned seed)
{
    Sprite s;
    s.picture = patch_texture(size, seed);
    cv::RNG rng(seed * 31 + 5);
    // Each object its own colours: the patch's warm base turned by a seeded mix.
    const cv::Scalar mix = seeded_colour(rng, 60, 140);
    cv::Mat tone(size, CV_8UC3, mix);
    cv::addWeighted(s.picture, 0.7, tone, 0.3, 0, s.picture);
    s.mask = cv::Mat(size, CV_8U, cv::Scalar::all(0));
    cv::ellipse(s.mask, cv::Point(size.width / 2, size.height / 2),
                cv::Size(size.width / 2 - 1, size.height / 2 - 1), 0, 0, 360, cv::Scalar(255),
                cv::FILLED, cv::LINE_AA);
    return s;
}

Sprite figure_sprite(cv::Size size, unsigned seed, cv::Scalar clothes)
{
    // Head, neck, shoulders narrowing to the hips, and two legs apart: a good third of the
    // box is background.
    Sprite s;
    cv::RNG rng(seed * 17 + 11);
    const int w = size.width, h = size.height;
    // Three lit textures with separate seeds: clothing, trousers at 70% of the clothing colour,
    // and skin.
    const cv::Mat cloth = lit_texture(size, seed + 50, clothes, 14, 0.2);
    const cv::Mat trousers = lit_texture(size, seed + 55, clothes * 0.7, 10, 0.2);
    const cv::Mat skin = lit_texture(size, seed + 60, cv::Scalar(120, 150, 200), 12, 0.2);
    s.picture = cloth.clone();
    s.mask = cv::Mat(size, CV_8U, cv::Scalar::all(0));
    // For an 80x200 figure the head is 32 across, centred at (40, 17) with radius 16.
    const int head = w * 2 / 5;
    const cv::Point head_centre(w / 2, head / 2 + 1);
    cv::circle(s.mask, head_centre, head / 2, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    cv::Mat head_mask(size, CV_8U, cv::Scalar::all(0));
    // The head circle is drawn again into its own mask so only the head area takes the skin
    // texture.
    cv::circle(head_mask, head_centre, head / 2, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    skin.copyTo(s.picture, head_mask);
    // Angles 180..360 are the upper half-ellipse in image coordinates (y down), painted as hair a
    // little above the head's centre.
    cv::ellipse(s.picture, head_centre - cv::Point(0, head / 8), cv::Size(head / 2, head * 3 / 8),
                0, 180, 360, cv::Scalar(30, 35, 45), cv::FILLED, cv::LINE_AA);
    // For 80x200: top (shoulder line) = 37 and hips = 37 + 163 * 9 / 20 = 110.
    const int top = head + head / 6, hips = top + (h - top) * 9 / 20;
    cv::rectangle(s.mask, cv::Rect(w / 2 - head / 5, head - 2, head * 2 / 5, head / 4),
                  cv::Scalar(255), cv::FILLED);
    // A hexagon: shoulders as wide as the head, widest half a head lower (1 to w - 2), narrowing
    // to the hips between a fifth and four fifths of the width.
    const std::vector<cv::Point> body = {{w / 2 - head / 2, top}, {w / 2 + head / 2, top},
                                         {w - 2, top + head / 2}, {w * 4 / 5, hips},
                                         {w / 5, hips},           {1, top + head / 2}};
    cv::fillConvexPoly(s.mask, body, cv::Scalar(255), cv::LINE_AA);
    cv::Mat legs_mask(size, CV_8U, cv::Scalar::all(0));
    // Each leg is a quadrilateral from just off the centre line, widening to the bottom edge; legs
    // go into their own mask so the trousers texture is copied only there.
    for (const int side : {-1, 1}) {
        const std::vector<cv::Point> leg = {{w / 2 + side * w / 30, hips - 2},
                                            {w / 2 + side * (w * 3 / 10), hips - 2},
                                            {w / 2 + side * (w * 2 / 5), h - 1},
                                            {w / 2 + side * (w / 6), h - 1}};
        cv::fillConvexPoly(legs_mask, leg, cv::Scalar(255), cv::LINE_AA);
        const cv::Point shoulder(w / 2 + side * (w / 2 - w / 8), top + head / 2);
        // The dark line from shoulder to hip on each side is drawn into the picture only, not the
        // mask.
        cv::line(s.picture, shoulder, cv::Point(w / 2 + side * (w / 2 - w / 5), hips),
                 cv::Scalar(0, 0, 0), std::max(2, w / 40), cv::LINE_AA);
    }
    trousers.copyTo(s.picture, legs_mask);
    // The legs join the outline after the trousers are copied, so the rest of the picture keeps
    // the clothing texture.
    cv::max(s.mask, legs_mask, s.mask);
    return s;
}

// Multiplies each channel by its factor with saturation; e.g. (0.94, 1.0, 1.06) lowers blue by 6%
// and raises red by 6%. The mask is cloned so the two sprites share no pixel data.
Sprite tinted(const Sprite& sprite, cv::Scalar factors)
{
    Sprite s;
    s.mask = sprite.mask.clone();
    cv::multiply(sprite.picture, factors, s.picture);
    return s;
}

cv::Mat street_backdrop(cv::Size size, unsigned seed)
{
    cv::RNG rng(seed * 13 + 7);
    // A lit base in a seeded colour; the same generator then places every shape, so a seed always
    // gives the same street.
    cv::Mat b = lit_texture(size, seed, seeded_colour(rng, 80, 150), 40, 0.3);
    // Walls, windows, signs and posts: edges and corners a tracker can hold on to.
    for (int i = 0; i < 26; i++) {
        const cv::Rect r(rng.uniform(-40, size.width), rng.uniform(-40, size.height),
                         rng.uniform(20, 140), rng.uniform(10, 120));
        const cv::Scalar colour = seeded_colour(rng, 20, 235);
        // Every third rectangle is drawn as an outline; the rest are blended as 65% solid colour.
        // Rectangles may start up to 40 pixels outside the top or left and run past the edges.
        if (i % 3 == 0) {
            cv::rectangle(b, r, colour, rng.uniform(2, 6), cv::LINE_AA);
        } else {
            // Blending needs a region inside the picture, so the rectangle is clipped first; area
            // is a view into b, so the blend writes straight into the backdrop.
            const cv::Rect inside = r & cv::Rect(0, 0, size.width, size.height);
            if (!inside.empty()) {
                cv::Mat area = b(inside);
                cv::addWeighted(area, 0.35, cv::Mat(area.size(), CV_8UC3, colour), 0.65, 0, area);
            }
        }
    }
    // Six near-vertical lines, leaning up to 30 pixels over the full height.
    for (int i = 0; i < 6; i++) {
        const int x = rng.uniform(0, size.width);
        cv::line(b, cv::Point(x, 0), cv::Point(x + rng.uniform(-30, 30), size.height),
                 seeded_colour(rng, 10, 90), rng.uniform(2, 8), cv::LINE_AA);
    }
    return b;
}

Clip scene_clip(const ScenePlan& plan)
{
    Clip clip;
    clip.size = plan.size;
    clip.cut = plan.cut;
    // With a shutter, five sub-frames are averaged at times spread over the exposure around f:
    // with shutter 0.8 the offsets are -0.32, -0.16, 0, 0.16 and 0.32.
    const int samples = plan.shutter > 0 ? 5 : 1;
    for (int f = 0; f < plan.frames; f++) {
        const bool after_cut = plan.cut >= 0 && f >= plan.cut;
        const cv::Mat& backdrop = after_cut ? plan.backdrop_after_cut : plan.backdrop;
        cv::Mat sum(plan.size, CV_32FC3, cv::Scalar::all(0));
        for (int k = 0; k < samples; k++) {
            const double t = f + plan.shutter * ((k + 0.5) / samples - 0.5);
            cv::Mat picture = backdrop.clone();
            // Actors are drawn in list order, so later ones cover earlier ones; each is shown only
            // on frames from..to inclusive, checked against the frame number, not the sub-frame
            // time.
            for (const Actor& a : plan.actors) {
                if (f < a.from || f > a.to) {
                    continue;
                }
                double scale = 1;
                const Sprite sprite = posed(a, t);
                const cv::Point2d p = corner(a, sprite, t, &scale);
                draw_scaled(picture, sprite.picture, sprite.mask, p.x, p.y, scale);
            }
            cv::accumulate(picture, sum);
        }
        cv::Mat frame;
        // Dividing by samples averages the sub-frames and light(f) scales brightness; convertTo
        // saturates to 8 bits. Noise is added after lighting, so it keeps its level in dim frames.
        sum.convertTo(frame, CV_8UC3, plan.light(f) / samples);
        add_noise(frame, plan.seed * 1000 + static_cast<unsigned>(f));
        // An encode and decode round trip adds JPEG artefacts when a quality is set.
        if (plan.jpeg_quality > 0) {
            std::vector<uchar> bytes;
            cv::imencode(".jpg", frame, bytes, {cv::IMWRITE_JPEG_QUALITY, plan.jpeg_quality});
            frame = cv::imdecode(bytes, cv::IMREAD_COLOR);
        }
        clip.frames.push_back(frame);

        // The target's outline at the middle of the exposure, less what is in front of it.
        const Actor& target = plan.actors.at(static_cast<size_t>(plan.target));
        // An empty box, left as is when the target is off its frame range, marks the frame hidden.
        cv::Rect2d truth;
        if (f >= target.from && f <= target.to) {
            double scale = 1;
            // Truth is taken at time f, the middle of the symmetric exposure.
            const Sprite shown = posed(target, f);
            cv::Point2d p = corner(target, shown, f, &scale);
            cv::Mat visible = mask_at(shown, p.x, p.y, scale, plan.size);
            // Only actors after the target in the list are drawn over it, so only they hide it;
            // those before are behind.
            for (size_t i = static_cast<size_t>(plan.target) + 1; i < plan.actors.size(); i++) {
                const Actor& a = plan.actors[i];
                if (f < a.from || f > a.to) {
                    continue;
                }
                const Sprite front_sprite = posed(a, f);
                p = corner(a, front_sprite, f, &scale);
                cv::Mat front = mask_at(front_sprite, p.x, p.y, scale, plan.size);
                // Inverse threshold turns the front actor's pixels above 127 into 0 and the rest
                // into 255, so the min removes them from the visible outline.
                cv::threshold(front, front, 127, 255, cv::THRESH_BINARY_INV);
                cv::min(visible, front, visible);
            }
            truth = mask_box(visible);
        }
        clip.truth.push_back(truth);
    }
    return clip;
}

namespace {

// Eases from a to b as t goes from t0 to t1 (smoothstep), a before, b after.
double ease(double t, double t0, double t1, double a, double b)
{
    // t1 must differ from t0. E.g. t0 = 20, t1 = 30, a = 0.6, b = 2: at t = 25, u = 0.5 and the
    // result is 1.3.
    const double u = std::clamp((t - t0) / (t1 - t0), 0.0, 1.0);
    return a + (b - a) * u * u * (3 - 2 * u);
}

} // namespace

namespace {

// A scene of `frames` frames on a street of its own.
ScenePlan street_scene(unsigned seed, int frames)
{
    ScenePlan plan;
    plan.frames = frames;
    plan.seed = seed;
    // The backdrop is made at the plan's default size, seeded by the scene seed.
    plan.backdrop = street_backdrop(plan.size, seed);
    return plan;
}

} // namespace

Fixture behind_occluder(int variant)
{
    // Each variant gets its own seed and therefore its own speeds, heights and street.
    const unsigned seed = 400 + static_cast<unsigned>(variant) * 37;
    cv::RNG rng(seed);
    ScenePlan plan = street_scene(seed, 150);
    const double speed = rng.uniform(3.2, 4.2), bob = rng.uniform(12.0, 30.0);
    const double y0 = rng.uniform(140.0, 220.0);
    // The target moves right at 3.2..4.2 pixels per frame with a sine bob.
    Actor target{blob_sprite(cv::Size(76, 84), seed + 1),
                 [=](double t) { return cv::Point2d(40 + speed * t, y0 + bob * std::sin(t / 9)); }};
    // The pole: wider than the target, the whole height, shaded as a cylinder.
    const int pole_width = 104;
    // The pole stands where the target arrives between frames 70 and 85 of its walk.
    const double pole_x = 40 + speed * rng.uniform(70.0, 85.0);
    Sprite pole;
    pole.picture = lit_texture(cv::Size(pole_width, plan.size.height), seed + 2,
                               cv::Scalar(110, 115, 120), 12, 0.2);
    for (int x = 0; x < pole_width; x++) {
        // u runs from -1 to 1 across the pole; the column factor 0.55 + 0.6 sqrt(1 - u^2) goes
        // from about 0.63 at the edges to 1.15 in the middle, saturating. column is a view, so the
        // picture changes in place.
        const double u = (x + 0.5) / pole_width * 2 - 1;
        cv::Mat column = pole.picture.col(x);
        column *= 0.55 + 0.6 * std::sqrt(1 - u * u);
    }
    pole.mask = cv::Mat(pole.picture.size(), CV_8U, cv::Scalar::all(255));
    // Centred at half the frame height, so at scale 1 the full-height pole spans the whole frame.
    // Listed after the target, it is drawn over it and cut from its truth.
    Actor post{pole, [=](double) { return cv::Point2d(pole_x, plan.size.height / 2.0); }};
    plan.actors = {target, post};
    return Fixture{"behind an occluder", scene_clip(plan), {8, 55, 125}};
}

Fixture lookalike_crossing(int variant)
{
    const unsigned seed = 500 + static_cast<unsigned>(variant) * 41;
    cv::RNG rng(seed);
    ScenePlan plan = street_scene(seed, 160);
    const Sprite look = blob_sprite(cv::Size(72, 80), seed + 1);
    const double y0 = rng.uniform(150.0, 200.0), speed = rng.uniform(2.6, 3.4);
    Actor target{look,
                 [=](double t) { return cv::Point2d(70 + speed * t, y0 + 12 * std::sin(t / 13)); }};
    // Two look-alikes come the other way: the first passes behind the target about frame 45,
    // the second in front of it about frame 115.
    const auto crossing = [&](double when, double dy) {
        const double v = rng.uniform(4.5, 6.0);
        // meet is the target's x at time when, so each look-alike, moving left at v, reaches the
        // target's x exactly then, dy away in height.
        const double meet = 70 + speed * when;
        return [=](double t) {
            return cv::Point2d(meet - v * (t - when), y0 + dy + 6 * std::sin(t / 7));
        };
    };
    const double when1 = rng.uniform(40.0, 50.0), when2 = rng.uniform(108.0, 120.0);
    Actor behind{tinted(look, cv::Scalar(0.94, 1.0, 1.06)),
                 crossing(when1, rng.uniform(-14.0, 14.0))};
    Actor in_front{tinted(look, cv::Scalar(1.05, 0.97, 0.95)),
                   crossing(when2, rng.uniform(-14.0, 14.0))};
    // Each look-alike is shown only for about 60 frames either side of its crossing.
    behind.to = static_cast<int>(when1) + 60;
    in_front.from = static_cast<int>(when2) - 60;
    // Order sets depth: the first look-alike is drawn under the target (index 1) and does not cut
    // its truth; the second is drawn over it and does.
    plan.actors = {behind, target, in_front};
    plan.target = 1;
    return Fixture{"look-alike crossing", scene_clip(plan), {5, 80, 155}};
}

Fixture fast_zoom(int variant)
{
    const unsigned seed = 600 + static_cast<unsigned>(variant) * 43;
    cv::RNG rng(seed);
    ScenePlan plan = street_scene(seed, 120);
    // Two rushes towards the camera and back, each between two keyframes that see it small:
    // the first to about twice the size in 10 frames, the second to 1.8 times, slower back.
    const double t1 = rng.uniform(18.0, 24.0), t2 = rng.uniform(70.0, 76.0);
    const double big = rng.uniform(1.9, 2.2), phase = rng.uniform(0.0, 6.0);
    Actor target{blob_sprite(cv::Size(70, 78), seed + 1),
                 [=](double t) {
                     return cv::Point2d(320 + 170 * std::sin(t / 15 + phase),
                                        180 + 50 * std::sin(t / 11 + 1));
                 },
                 [=](double t) {
                     // First rush: 0.6 to big over t1..t1 + 10, held until t1 + 14, back to 0.6 in
                     // 10 frames. The branches meet at 0.6 when t = t2 - 10, so scale stays
                     // continuous.
                     if (t < t2 - 10) {
                         return t < t1 + 14 ? ease(t, t1, t1 + 10, 0.6, big)
                                            : ease(t, t1 + 14, t1 + 24, big, 0.6);
                     }
                     // Second rush: 0.6 to 1.8 over t2..t2 + 10, held until t2 + 16, then to 0.7
                     // over 14 frames.
                     return t < t2 + 16 ? ease(t, t2, t2 + 10, 0.6, 1.8)
                                        : ease(t, t2 + 16, t2 + 30, 1.8, 0.7);
                 }};
    plan.actors = {target};
    // Light falls from 1.0 to 0.45 over the 120 frames, on top of the motion blur from the 0.8
    // shutter.
    plan.light = [](double t) { return 1.0 - 0.55 * t / 120; };
    plan.shutter = 0.8;
    return Fixture{"fast zoom", scene_clip(plan), {5, 60, 115}};
}

Fixture leaves_background(int variant)
{
    const unsigned seed = 700 + static_cast<unsigned>(variant) * 47;
    cv::RNG rng(seed);
    ScenePlan plan = street_scene(seed, 120);
    // Stands, swaying, past the last keyframe (60), then walks away to the right and from the
    // camera, faster and faster: only the track forward from frame 60 covers it.
    const double x0 = rng.uniform(150.0, 230.0), stand = rng.uniform(66.0, 74.0);
    const double top = rng.uniform(6.0, 8.0);
    // Dressed in the colours of the wall behind.
    const cv::Size figure(80, 200);
    // The mean colour of the backdrop over a figure-sized block near the start position becomes
    // the clothing colour.
    const cv::Scalar wall = cv::mean(plan.backdrop(cv::Rect(cv::Point(x0 - 40, 100), figure)));
    Actor person{figure_sprite(figure, seed + 1, wall),
                 [=](double t) {
                     // After stand the walk grows quadratically for four frames and then linearly
                     // at top / 2 pixels per frame; e.g. top = 7, ten frames after stand gives 4 *
                     // 10 * 7 / 8 = 35 pixels.
                     const double walked =
                         t < stand ? 0 : std::min(t - stand, 4.0) * (t - stand) * top / 8;
                     // y rises 0.12 pixels per pixel walked, moving the figure up the picture as
                     // it goes away.
                     return cv::Point2d(x0 + 2 * std::sin(t / 5) + walked, 200 - 0.12 * walked);
                 },
                 [=](double t) { return 1.0 - 0.35 * std::clamp((t - stand) / 45, 0.0, 1.0); }};
    plan.actors = {person};
    return Fixture{"leaves the background", scene_clip(plan), {10, 60}};
}

Sprite head_sprite(int face_side, unsigned seed)
{
    // The face as the cascades know it, with hair above and beside it and ears.
    cv::Mat face, face_mask;
    face_picture(face_side, face, face_mask);
    const double f = face_side;
    // For face_side 128 the box is 140x153 and the face sits at (6, 19), ending at (134, 147),
    // inside it.
    const cv::Size size(static_cast<int>(1.1 * f), static_cast<int>(1.2 * f));
    Sprite s;
    s.picture = lit_texture(size, seed, cv::Scalar(35, 45, 60), 14, 0.2);
    s.mask = cv::Mat(size, CV_8U, cv::Scalar::all(0));
    const auto at = [&](double x, double y) {
        return cv::Point(static_cast<int>(x * f), static_cast<int>(y * f));
    };
    const auto axes = [&](double rx, double ry) {
        return cv::Size(static_cast<int>(rx * f), static_cast<int>(ry * f));
    };
    // The head outline is an ellipse centred at (0.55, 0.55) of the face side; ears at 0.14 and
    // 0.96 go into both picture and mask.
    cv::ellipse(s.mask, at(0.55, 0.55), axes(0.48, 0.50), 0, 0, 360, cv::Scalar(255), cv::FILLED,
                cv::LINE_AA);
    for (const double x : {0.14, 0.96}) {
        cv::ellipse(s.picture, at(x, 0.72), axes(0.06, 0.1), 0, 0, 360, cv::Scalar(100, 125, 170),
                    cv::FILLED, cv::LINE_AA);
        cv::ellipse(s.mask, at(x, 0.72), axes(0.06, 0.1), 0, 0, 360, cv::Scalar(255), cv::FILLED,
                    cv::LINE_AA);
    }
    const cv::Rect where(at(0.05, 0.15), face.size());
    cv::Mat under = s.picture(where), under_mask = s.mask(where);
    // The face is copied only through its own outline, and its mask is merged into the head's.
    face.copyTo(under, face_mask);
    cv::max(under_mask, face_mask, under_mask);
    return s;
}

Clip face_clip(int frames, int cut, int jump, bool second_face)
{
    ScenePlan plan;
    plan.frames = frames;
    plan.cut = cut;
    plan.seed = 5;
    plan.backdrop = street_backdrop(plan.size, 21);
    plan.backdrop_after_cut = street_backdrop(plan.size, 22);
    const int side = 128; // drawn scaled down
    const Sprite head = head_sprite(side, 23);
    const auto after = [=](double t) { return cut >= 0 && t >= cut; };
    Actor moving{
        head,
        [=](double t) {
            // The head grows from 80 to 110 pixels over the clip; the scale lambda below must
            // return the same value for the centre to match.
            const double s = (80 + 30.0 * t / frames) / side;
            // Before the cut x moves right 3 pixels per frame from 100; after it, left 2 pixels
            // per frame from 420 on the second backdrop. From frame jump until the cut, x is
            // shifted 260 pixels.
            double x = after(t) ? 420 - 2.0 * (t - cut) : 100 + 3.0 * t;
            if (jump >= 0 && t >= jump && !after(t)) {
                x += 260;
            }
            const double y = after(t) ? 90 + 20 * std::sin(t / 9.0) : 120 + 30 * std::sin(t / 12.0);
            // x and y are the top-left corner; adding half the scaled size turns them into the
            // centre that corner() subtracts again.
            return cv::Point2d(x + head.picture.cols * s / 2, y + head.picture.rows * s / 2);
        },
        [=](double t) { return (80 + 30.0 * t / frames) / side; }};
    plan.actors = {moving};
    if (second_face) {
        Actor still{head, [](double) { return cv::Point2d(560, 270); },
                    [](double) { return 150.0 / side; }};
        // Without a cut, to = frames covers every frame; with one, the still face is gone from the
        // cut on. Listed after the moving head, it is drawn over it.
        still.to = cut >= 0 ? cut - 1 : frames;
        plan.actors.push_back(still);
    }
    return scene_clip(plan);
}

Clip no_face_clip(int variant)
{
    // People seen from behind and things passing before a busy street: no face anywhere.
    const unsigned seed = 800 + static_cast<unsigned>(variant) * 53;
    cv::RNG rng(seed);
    ScenePlan plan = street_scene(seed, 90);
    for (int i = 0; i < 3; i++) {
        Sprite person =
            figure_sprite(cv::Size(70, 180), seed + 10 * i, seeded_colour(rng, 40, 200));
        // From behind: the head is all hair.
        const int head = person.picture.cols * 2 / 5;
        // Painting the head circle in hair colour hides the face-coloured skin.
        cv::circle(person.picture, cv::Point(person.picture.cols / 2, head / 2 + 1), head / 2,
                   cv::Scalar(30, 35, 45), cv::FILLED, cv::LINE_AA);
        const double x0 = rng.uniform(60.0, 580.0), v = rng.uniform(-3.0, 3.0);
        const double y0 = rng.uniform(160.0, 240.0), s0 = rng.uniform(0.7, 1.2);
        // Each figure keeps a fixed height and scale and moves sideways at a constant speed,
        // possibly zero.
        plan.actors.push_back(Actor{person, [=](double t) { return cv::Point2d(x0 + v * t, y0); },
                                    [=](double) { return s0; }});
    }
    for (int i = 0; i < 2; i++) {
        const double x0 = rng.uniform(60.0, 580.0), v = rng.uniform(-4.0, 4.0);
        const double y0 = rng.uniform(60.0, 300.0);
        plan.actors.push_back(Actor{blob_sprite(cv::Size(90, 70), seed + 100 + i),
                                    [=](double t) { return cv::Point2d(x0 + v * t, y0); }});
    }
    return scene_clip(plan);
}

std::unique_ptr<FrameStore> store_of(const Clip& clip, int first, int last, size_t budget)
{
    if (last < 0) {
        last = static_cast<int>(clip.frames.size()) - 1;
    }
    // Frames are shrunk so the longer side is at most 640, never enlarged, with both sides rounded
    // to even: 1920x1080 gives 640x360, 700x500 gives 640x458.
    const double scale = std::min(1.0, 640.0 / std::max(clip.size.width, clip.size.height));
    const cv::Size tracker(static_cast<int>(std::lround(clip.size.width * scale / 2)) * 2,
                           static_cast<int>(std::lround(clip.size.height * scale / 2)) * 2);
    auto store = std::make_unique<FrameStore>(clip.size, tracker, first, last, budget);
    // Frames first..last are added in order; a negative last means through the final frame.
    for (int n = first; n <= last; n++) {
        cv::Mat scaled;
        cv::resize(clip.frames[static_cast<size_t>(n)], scaled, tracker, 0, 0, cv::INTER_AREA);
        store->add(scaled);
    }
    return store;
}

double covered_share(const REGION& e, const cv::Rect2d& truth)
{
    const cv::Rect2d box(e.x, e.y, e.width, e.height);
    // The share of the truth box inside the region; an empty truth counts as fully covered.
    return truth.area() > 0 ? (box & truth).area() / truth.area() : 1.0;
}

double Tracked::named() const
{
    // The share of uncovered frames that carry a flag; with none uncovered it is 1. E.g. 4
    // uncovered, 1 unflagged gives 0.75.
    return uncovered.empty() ? 1.0
                             : 1.0 - static_cast<double>(unflagged_uncovered.size()) /
                                         static_cast<double>(uncovered.size());
}

double Tracked::false_alarms() const
{
    // Covered frames are counted as every result frame that is neither uncovered nor hidden.
    const size_t covered = result.frames.size() - uncovered.size() - hidden.size();
    return covered == 0
               ? 0.0
               : static_cast<double>(flagged_covered.size()) / static_cast<double>(covered);
}

Tracked track_clip(const Clip& clip, const std::vector<int>& key_frames,
                   const EngineOptions& options, int first, int last, cv::Point moved)
{
    if (last < 0) {
        last = static_cast<int>(clip.frames.size()) - 1;
    }
    const std::unique_ptr<FrameStore> store = store_of(clip, first, last);
    std::vector<Keyframe> keys;
    std::vector<Anchor> anchors;
    const REGION defaults{0, 0, 0, 0, 8, 3, REGION_ENABLE | REGION_MOSAIC};
    for (int f : key_frames) {
        // The truth box is rounded to integers and offset by moved; the region fields are 16-bit,
        // so coordinates must fit.
        const cv::Rect box = cv::Rect(clip.truth[static_cast<size_t>(f)]) + moved;
        REGION e = defaults;
        e.x = static_cast<int16_t>(box.x);
        e.y = static_cast<int16_t>(box.y);
        e.width = static_cast<int16_t>(box.width);
        e.height = static_cast<int16_t>(box.height);
        // The anchor's last field is the index this keyframe gets when pushed on the next line.
        anchors.push_back(Anchor{f, Box(box), true, static_cast<int>(keys.size())});
        keys.push_back(Keyframe{f, e, "--key"});
    }
    Tracked t;
    t.result = run_engine(*store, anchors, options);
    // The table is indexed by absolute frame number while result frames are indexed from first.
    t.table = build_table(t.result, first, keys, defaults, 20, clip.size,
                          tools::Table(REGION_TABLE_SIZE, REGION{}));
    // Both flag passes run before the counting loop, which reads r.flags.
    flag_large_boxes(t.result, first, t.table, clip.size);
    flag_outgrown_boxes(t.result, first, t.table, clip.size);
    int covered = 0, shown = 0;
    for (int n = first; n <= last; n++) {
        const FrameResult& r = t.result.frames[static_cast<size_t>(n - first)];
        const cv::Rect2d& truth = clip.truth[static_cast<size_t>(n)];
        if (truth.area() > 0 && r.reached) {
            const REGION& e = t.table[static_cast<size_t>(n)];
            // Region area over truth area, summed over frames where the target is visible and
            // reached; e.g. a 100x100 region over a 50x80 truth adds 2.5.
            t.mask_per_object += cv::Rect(e.x, e.y, e.width, e.height).area() / truth.area();
            shown++;
        }
        // Each frame falls into exactly one class: hidden if the truth is empty, covered if
        // reached with at least 95% of the truth inside the region, otherwise uncovered (including
        // frames not reached).
        if (truth.area() == 0) {
            t.hidden.push_back(n);
        } else if (r.reached && covered_share(t.table[static_cast<size_t>(n)], truth) >= 0.95) {
            covered++;
            if (r.flags != 0) {
                t.flagged_covered.push_back(n);
            }
        } else {
            t.uncovered.push_back(n);
            if (r.flags == 0) {
                t.unflagged_uncovered.push_back(n);
            }
        }
    }
    // max(1, ...) keeps an empty count from dividing by zero; hidden frames are left out of
    // coverage.
    t.mask_per_object /= std::max(1, shown);
    t.coverage =
        static_cast<double>(covered) / std::max(1, covered + static_cast<int>(t.uncovered.size()));
    return t;
}

} // namespace test
