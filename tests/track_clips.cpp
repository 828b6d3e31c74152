#include "tests/track_clips.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "sim/colour.h"
#include "tools/demo/demo.h"

namespace test {

using namespace tools::tracking;

namespace {

// Coloured noise over three scales of detail, like foliage or gravel: base +- spread.
cv::Mat texture(cv::Size size, unsigned seed, cv::Scalar base, cv::Scalar spread)
{
    cv::RNG rng(seed);
    cv::Mat sum(size, CV_32FC3, cv::Scalar::all(0));
    const std::pair<int, float> octaves[] = {{48, 0.55f}, {12, 0.3f}, {3, 0.15f}};
    for (const auto& [cell, weight] : octaves) {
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
                o[c] = cv::saturate_cast<uchar>(base[c] + spread[c] * v[c] * 1.6);
            }
        }
    }
    return out;
}

// An object with its own look: a warm base with darker and lighter blobs and a few stripes.
cv::Mat patch_texture(cv::Size size, unsigned seed)
{
    cv::Mat p = texture(size, seed, cv::Scalar(40, 90, 200), cv::Scalar(30, 40, 50));
    cv::RNG rng(seed * 7 + 3);
    for (int i = 0; i < 9; i++) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Size axes(rng.uniform(size.width / 12, size.width / 5),
                            rng.uniform(size.height / 12, size.height / 5));
        const cv::Scalar colour = i % 3 == 0   ? cv::Scalar(30, 30, 60)
                                  : i % 3 == 1 ? cv::Scalar(200, 230, 250)
                                               : cv::Scalar(160, 60, 40);
        cv::ellipse(p, c, axes, rng.uniform(0, 180), 0, 360, colour, cv::FILLED, cv::LINE_AA);
    }
    for (int i = 0; i < 3; i++) {
        const int y = size.height * (i + 1) / 4;
        cv::line(p, cv::Point(0, y), cv::Point(size.width, y + size.height / 6),
                 cv::Scalar(20, 20, 20), std::max(2, size.height / 30), cv::LINE_AA);
    }
    return p;
}

// Camera noise: the same few noise pictures in turn, added with saturation.
void add_noise(cv::Mat& frame, unsigned seed)
{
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
    const cv::Mat& noise = pool[seed % pool.size()];
    cv::add(frame, noise(cv::Rect(0, 0, frame.cols, frame.rows)), frame, cv::noArray(), CV_8U);
}

// Draws `picture` scaled by s with its top-left corner at (x, y), sub-pixel; a mask (8-bit,
// same size) chooses the pixels drawn. Only the pixels under the picture are touched.
void draw_scaled(cv::Mat& frame, const cv::Mat& picture, const cv::Mat& mask, double x, double y,
                 double s)
{
    const cv::Rect area =
        cv::Rect(static_cast<int>(std::floor(x)) - 1, static_cast<int>(std::floor(y)) - 1,
                 static_cast<int>(std::ceil(picture.cols * s)) + 3,
                 static_cast<int>(std::ceil(picture.rows * s)) + 3) &
        cv::Rect(0, 0, frame.cols, frame.rows);
    if (area.empty()) {
        return;
    }
    const cv::Matx23d m(s, 0, x - area.x, 0, s, y - area.y);
    cv::Mat warped, warped_mask;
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
                o[c] = static_cast<uchar>((o[c] * (255 - a) + w[c] * a + 127) / 255);
            }
        }
    }
}

} // namespace

Clip patch_clip(const PatchPlan& plan)
{
    Clip clip;
    clip.size = plan.size;
    clip.cut = plan.cut;
    const cv::Mat scenes[2] = {
        texture(plan.size, plan.seed, cv::Scalar(90, 140, 110), cv::Scalar(50, 50, 50)),
        texture(plan.size, plan.seed + 100, cv::Scalar(170, 120, 90), cv::Scalar(60, 40, 40))};
    const cv::Mat occluder =
        texture(plan.size, plan.seed + 200, cv::Scalar(128, 128, 128), cv::Scalar(70, 70, 70));
    const cv::Mat patch = patch_texture(plan.patch, plan.seed + 300);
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
        if (t >= plan.occluded_from && t <= plan.occluded_to) {
            const double w = truth.width * plan.occluded_share;
            const cv::Rect bar = cv::Rect(cv::Rect2d(truth.x + truth.width - w, truth.y - 30, w,
                                                     truth.height + 60)) &
                                 cv::Rect(0, 0, plan.size.width, plan.size.height);
            if (!bar.empty()) {
                occluder(bar).copyTo(frame(bar));
            }
        }
        add_noise(frame, plan.seed * 1000 + static_cast<unsigned>(t));
        clip.frames.push_back(frame);
        clip.truth.push_back(truth);
    }
    return clip;
}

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
            const auto dark = [&](double cx, double cy, double rx, double ry, double amount) {
                const double du = (x - cx * s) / (rx * s), dv = (y - cy * s) / (ry * s);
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

Clip face_clip(int frames, int cut, int jump, bool second_face)
{
    Clip clip;
    clip.size = cv::Size(640, 360);
    clip.cut = cut;
    const cv::Mat scenes[2] = {
        texture(clip.size, 21, cv::Scalar(110, 120, 100), cv::Scalar(40, 40, 40)),
        texture(clip.size, 22, cv::Scalar(150, 110, 90), cv::Scalar(40, 30, 30))};
    const int side = 128; // drawn scaled down
    cv::Mat face, mask;
    face_picture(side, face, mask);
    for (int t = 0; t < frames; t++) {
        const bool after = cut >= 0 && t >= cut;
        cv::Mat frame = scenes[after ? 1 : 0].clone();
        const double s = (80 + 30.0 * t / frames) / side;
        double x = after ? 420 - 2.0 * (t - cut) : 100 + 3.0 * t;
        if (jump >= 0 && t >= jump && !after) {
            x += 260;
        }
        const double y = after ? 90 + 20 * std::sin(t / 9.0) : 120 + 30 * std::sin(t / 12.0);
        draw_scaled(frame, face, mask, x, y, s);
        if (second_face && !after) {
            draw_scaled(frame, face, mask, 470, 190, 150.0 / side);
        }
        add_noise(frame, 5000 + static_cast<unsigned>(t));
        clip.frames.push_back(frame);
        // The outline: 0.1..0.9 of the width, 0.02..1.0 of the height.
        clip.truth.push_back(
            cv::Rect2d(x + 0.1 * side * s, y + 0.02 * side * s, 0.8 * side * s, 0.98 * side * s) &
            cv::Rect2d(0, 0, clip.size.width, clip.size.height));
    }
    return clip;
}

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

std::unique_ptr<FrameStore> store_of(const Clip& clip, int first, int last, size_t budget)
{
    if (last < 0) {
        last = static_cast<int>(clip.frames.size()) - 1;
    }
    const double scale = std::min(1.0, 640.0 / std::max(clip.size.width, clip.size.height));
    const cv::Size tracker(static_cast<int>(std::lround(clip.size.width * scale / 2)) * 2,
                           static_cast<int>(std::lround(clip.size.height * scale / 2)) * 2);
    auto store = std::make_unique<FrameStore>(clip.size, tracker, first, last, budget);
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
    return truth.area() > 0 ? (box & truth).area() / truth.area() : 0.0;
}

Tracked track_clip(const Clip& clip, const std::vector<int>& key_frames,
                   const EngineOptions& options, int first, int last)
{
    if (last < 0) {
        last = static_cast<int>(clip.frames.size()) - 1;
    }
    const std::unique_ptr<FrameStore> store = store_of(clip, first, last);
    std::vector<Keyframe> keys;
    std::vector<Anchor> anchors;
    const REGION defaults{0, 0, 0, 0, 8, 3, REGION_ENABLE | REGION_MOSAIC};
    for (int f : key_frames) {
        const cv::Rect box(clip.truth[static_cast<size_t>(f)]);
        REGION e = defaults;
        e.x = static_cast<int16_t>(box.x);
        e.y = static_cast<int16_t>(box.y);
        e.width = static_cast<int16_t>(box.width);
        e.height = static_cast<int16_t>(box.height);
        anchors.push_back(Anchor{f, Box(box), true, static_cast<int>(keys.size())});
        keys.push_back(Keyframe{f, e, "--key"});
    }
    Tracked t;
    t.result = run_engine(*store, anchors, options);
    t.table = build_table(t.result, first, keys, defaults, 20, clip.size,
                          tools::Table(REGION_TABLE_SIZE, REGION{}));
    int covered = 0;
    for (int n = first; n <= last; n++) {
        const FrameResult& r = t.result.frames[static_cast<size_t>(n - first)];
        if (r.reached && covered_share(t.table[static_cast<size_t>(n)],
                                       clip.truth[static_cast<size_t>(n)]) >= 0.95) {
            covered++;
        } else {
            t.uncovered.push_back(n);
            if (r.flags == 0) {
                t.unflagged_uncovered.push_back(n);
            }
        }
    }
    t.coverage = static_cast<double>(covered) / (last - first + 1);
    return t;
}

} // namespace test
