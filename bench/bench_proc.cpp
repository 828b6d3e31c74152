// Per-frame cost of the plug-in, beside two references measured in the same run: a memcpy of
// the same region (the memory floor) and OpenCV's 7 x 7 box blur on the same 16-bit
// three-channel region.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/imgproc.hpp>

#include "plugin/descriptor.h"
#include "region/region.h"
#include "render/effects.h"
#include "sim/colour.h"
#include "sim/colour_rows.h"
#include "sim/host_sim.h"
#include "tests/colour_reference.h"

namespace {

sim::Video make_video(int w, int h)
{
    sim::Video video{w, h, {sim::Image(static_cast<size_t>(w) * h)}};
    for (size_t i = 0; i < video.frames[0].size(); i++) {
        video.frames[0][i] =
            PIXEL_YC{static_cast<short>(i * 7 % 4096), static_cast<short>(i * 13 % 4096 - 2048),
                     static_cast<short>(i * 5 % 4096 - 2048)};
    }
    return video;
}

// A host showing one frame; the entry of frame 0 set to `entry` (or the default first frame).
struct Scene {
    sim::Host host;
    Scene(int w, int h, const REGION* entry) : host(GetFilterTable(), make_video(w, h))
    {
        std::memset(region_table, 0, sizeof region_table);
        current_frame = previous_frame = 0;
        table_pending = 1;
        host.show();
        if (entry != nullptr) {
            region_table[0] = *entry;
            host.set_check(CHECK_WRITE, 0);
            host.set_check(CHECK_AUTO_WRITE, 0);
            host.set_check(CHECK_SHOW_REGION, 0);
        }
    }
    void process() { host.filter().func_proc(&host.filter(), &host.proc_info()); }
};

void run_proc(benchmark::State& state, int w, int h, const REGION* entry, int pixels)
{
    Scene scene(w, h, entry);
    for (auto _ : state) {
        scene.process();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

const REGION region300(uint32_t effect)
{
    return REGION{100, 100, 300, 300, 8, 1, REGION_ENABLE | effect};
}

void BM_DefaultFirstFrame_640x480(benchmark::State& state)
{
    run_proc(state, 640, 480, nullptr, 20 * 50);
}

// One effect alone on a 300 x 300 region of a 640 x 480 frame.
void BM_Effect_300(benchmark::State& state, uint32_t effect)
{
    const REGION e = region300(effect);
    run_proc(state, 640, 480, &e, 300 * 300);
}
void BM_WorstCase_864x576_in_1280x720(benchmark::State& state)
{
    const REGION e{0,
                   0,
                   864,
                   576,
                   8,
                   10,
                   REGION_ENABLE | REGION_MOSAIC | REGION_BLUR | REGION_BLACK | REGION_INVERT};
    run_proc(state, 1280, 720, &e, 864 * 576);
}

// One blur pass alone over the worst-case region, to set beside cv::blur.
void BM_BlurPass_864x576(benchmark::State& state)
{
    Scene scene(1280, 720, nullptr);
    for (auto _ : state) {
        blur_region(&scene.host.filter(), &scene.host.proc_info(), 0, 864, 0, 576, 3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 864 * 576);
}

// The host's colour conversion over a whole 1280 x 720 frame, each way: its rgb2yc and yc2rgb
// services (as the inversion calls them), the row functions the tools use (the fastest form this
// processor runs: eight pixels at a time with AVX2), the same rows pixel by pixel, and the earlier
// 64-bit formulation, called per pixel across a call boundary as it was from its own file.
enum class Conversion { host, rows, pixel_rows, reference };

[[gnu::noinline]] PIXEL_YC reference_rgb_to_yc(PIXEL p) { return reference::rgb_to_yc(p); }
[[gnu::noinline]] PIXEL reference_yc_to_rgb(PIXEL_YC p) { return reference::yc_to_rgb(p); }

// The host's loops over the reference.
void reference_rgb2yc(PIXEL_YC* ycp, const PIXEL* pixelp, int count)
{
    for (int i = 0; i < count; i++) {
        ycp[i] = reference_rgb_to_yc(pixelp[i]);
    }
}
void reference_yc2rgb(PIXEL* pixelp, const PIXEL_YC* ycp, int count)
{
    for (int i = 0; i < count; i++) {
        pixelp[i] = reference_yc_to_rgb(ycp[i]);
    }
}

void BM_HostConversion_1280x720(benchmark::State& state, bool to_rgb, Conversion how)
{
    const sim::Video video = make_video(1280, 720);
    sim::Host host(GetFilterTable(), make_video(1, 1));
    const EXFUNC& services = *host.filter().exfunc;
    std::vector<PIXEL_YC> yc = video.frames[0];
    const int n = static_cast<int>(yc.size());
    std::vector<PIXEL> rgb(yc.size());
    services.yc2rgb(rgb.data(), yc.data(), n);
    std::vector<unsigned char> bytes(3 * yc.size());
    sim::yc_to_rgb_row(yc.data(), bytes.data(), n);
    for (auto _ : state) {
        if (how == Conversion::host) {
            to_rgb ? services.yc2rgb(rgb.data(), yc.data(), n)
                   : services.rgb2yc(yc.data(), rgb.data(), n);
        } else if (how == Conversion::rows) {
            to_rgb ? sim::yc_to_rgb_row(yc.data(), bytes.data(), n)
                   : sim::rgb_to_yc_row(bytes.data(), yc.data(), n);
        } else if (how == Conversion::pixel_rows) {
            using sim::colour_rows::Form;
            to_rgb ? sim::colour_rows::yc_to_rgb(Form::pixels, yc.data(), bytes.data(), n)
                   : sim::colour_rows::rgb_to_yc(Form::pixels, bytes.data(), yc.data(), n);
        } else {
            to_rgb ? reference_yc2rgb(rgb.data(), yc.data(), n)
                   : reference_rgb2yc(yc.data(), rgb.data(), n);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// References over a region of the same size in a buffer of the same stride.
void reference_memcpy(benchmark::State& state, int w, int h, int side_w, int side_h)
{
    std::vector<PIXEL_YC> a(static_cast<size_t>(w) * h), b(a.size());
    for (auto _ : state) {
        for (int y = 0; y < side_h; y++) {
            std::memcpy(&b[static_cast<size_t>(y) * w], &a[static_cast<size_t>(y) * w],
                        side_w * sizeof(PIXEL_YC));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side_w * side_h);
}

void reference_cv_blur(benchmark::State& state, int w, int h, int side_w, int side_h)
{
    sim::Video video = make_video(w, h);
    cv::Mat image(h, w, CV_16SC3, video.frames[0].data());
    cv::setNumThreads(1); // the plug-in runs on the host's one thread
    cv::Mat out(h, w, CV_16SC3);
    const cv::Rect rect(0, 0, side_w, side_h);
    cv::Mat src = image(rect), dst = out(rect);
    for (auto _ : state) {
        cv::blur(src, dst, cv::Size(7, 7));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side_w * side_h);
}

void BM_Ref_Memcpy_300(benchmark::State& state) { reference_memcpy(state, 640, 480, 300, 300); }
void BM_Ref_Memcpy_864x576(benchmark::State& state)
{
    reference_memcpy(state, 1280, 720, 864, 576);
}
void BM_Ref_CvBlur_300(benchmark::State& state) { reference_cv_blur(state, 640, 480, 300, 300); }
void BM_Ref_CvBlur_864x576(benchmark::State& state)
{
    reference_cv_blur(state, 1280, 720, 864, 576);
}

} // namespace

BENCHMARK(BM_DefaultFirstFrame_640x480);
BENCHMARK_CAPTURE(BM_Effect_300, mosaic, REGION_MOSAIC);
BENCHMARK_CAPTURE(BM_Effect_300, blur_one_pass, REGION_BLUR);
BENCHMARK_CAPTURE(BM_Effect_300, black, REGION_BLACK);
BENCHMARK_CAPTURE(BM_Effect_300, invert, REGION_INVERT);
BENCHMARK(BM_WorstCase_864x576_in_1280x720);
BENCHMARK(BM_BlurPass_864x576);
BENCHMARK_CAPTURE(BM_HostConversion_1280x720, rgb2yc_reference, false, Conversion::reference);
BENCHMARK_CAPTURE(BM_HostConversion_1280x720, rgb2yc, false, Conversion::host);
BENCHMARK_CAPTURE(BM_HostConversion_1280x720, rgb_to_yc_row, false, Conversion::rows);
BENCHMARK_CAPTURE(BM_HostConversion_1280x720, rgb_to_yc_row_per_pixel, false,
                  Conversion::pixel_rows);
BENCHMARK_CAPTURE(BM_HostConversion_1280x720, yc2rgb_reference, true, Conversion::reference);
BENCHMARK_CAPTURE(BM_HostConversion_1280x720, yc2rgb, true, Conversion::host);
BENCHMARK_CAPTURE(BM_HostConversion_1280x720, yc_to_rgb_row, true, Conversion::rows);
BENCHMARK_CAPTURE(BM_HostConversion_1280x720, yc_to_rgb_row_per_pixel, true,
                  Conversion::pixel_rows);
BENCHMARK(BM_Ref_Memcpy_300);
BENCHMARK(BM_Ref_Memcpy_864x576);
BENCHMARK(BM_Ref_CvBlur_300);
BENCHMARK(BM_Ref_CvBlur_864x576);

BENCHMARK_MAIN();
