// Render's conversion of a box of a decoded picture to the host's scale and back, beside a
// memcpy of the same bytes each way (the memory floor), on a 1280x720 picture with a 400x300
// box, in each 8-bit layout and at 10 bits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/rendering/pixels.h"

namespace {

// One 1280 x 720 picture of random samples in the given layout, the pixel mapping for that layout,
// and a host buffer; each benchmark builds it before the clock runs, so none of this setup is
// timed.
struct BoxScene {
    tools::PixelMapping mapping;
    tools::FramePtr picture = tools::new_frame();
    std::vector<PIXEL_YC> host;
    // The 400 x 300 box of the header: 120,000 pixels per call, the count each benchmark reports.
    tools::Box box{200, 150, 600, 450};
    // Host rows are 864 pixels apart and there are 576 of them, so the box sits inside with room
    // at the right.
    int stride = 864;

    explicit BoxScene(AVPixelFormat format)
    {
        std::string note;
        // Limited (MPEG) range for every layout; the note the call fills in is not used.
        mapping = tools::mapping_for(format, AVCOL_RANGE_MPEG, note);
        picture->format = format;
        picture->width = 1280;
        picture->height = 720;
        // Without planes the conversions would have nothing to read, so a failed allocation stops
        // the benchmark here.
        if (av_frame_get_buffer(picture.get(), 0) < 0) {
            throw std::bad_alloc();
        }
        // A fixed seed gives every run the same samples.
        std::mt19937 random(7);
        const int depth = mapping.depth;
        for (int p = 0; p < 4 && picture->data[p] != nullptr; p++) {
            // Chroma planes are shorter by the layout's vertical shift, rounded up: with a shift
            // of 1, 720 becomes 360 rows.
            const int h = p == 0 ? 720 : AV_CEIL_RSHIFT(720, mapping.shift_y);
            for (int y = 0; y < h; y++) {
                uint8_t* row = picture->data[p] + static_cast<ptrdiff_t>(y) * picture->linesize[p];
                // Each row is filled to its full linesize, padding included; at 10 bits that is
                // linesize / 2 samples of two bytes.
                for (int x = 0; x < picture->linesize[p] / (depth > 8 ? 2 : 1); x++) {
                    // Kept below 2^depth: 0 to 255, or 0 to 1023 at 10 bits.
                    const unsigned v = random() % (1u << depth);
                    if (depth > 8) {
                        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v);
                    } else {
                        row[x] = static_cast<uint8_t>(v);
                    }
                }
            }
        }
        host.resize(static_cast<size_t>(stride) * 576);
    }
    int64_t pixels() const { return static_cast<int64_t>(box.width()) * box.height(); }
};

void BM_PictureToHost(benchmark::State& state, AVPixelFormat format)
{
    BoxScene scene(format);
    for (auto _ : state) {
        tools::picture_to_host(scene.mapping, scene.picture.get(), scene.box, scene.host.data(),
                               scene.stride);
        benchmark::ClobberMemory();
    }
    // Items are pixels of the box, so the rates compare directly with the memcpy reference.
    state.SetItemsProcessed(state.iterations() * scene.pixels());
}

void BM_HostToPicture(benchmark::State& state, AVPixelFormat format)
{
    BoxScene scene(format);
    // Filled once, untimed, so the timed calls write converted values back rather than an
    // untouched buffer.
    tools::picture_to_host(scene.mapping, scene.picture.get(), scene.box, scene.host.data(),
                           scene.stride);
    for (auto _ : state) {
        tools::host_to_picture(scene.mapping, scene.host.data(), scene.stride, scene.box,
                               scene.picture.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.pixels());
}

// The host pixels of the box copied out and back: what the conversion costs at memory speed.
void BM_Ref_Memcpy(benchmark::State& state)
{
    BoxScene scene(AV_PIX_FMT_YUV420P);
    std::vector<PIXEL_YC> copy(scene.host.size());
    // One box row: 400 host pixels, copied at the same 864-pixel stride as the conversions use.
    const size_t row = static_cast<size_t>(scene.box.width()) * sizeof(PIXEL_YC);
    for (auto _ : state) {
        for (int y = 0; y < scene.box.height(); y++) {
            std::memcpy(&copy[static_cast<size_t>(y) * scene.stride],
                        &scene.host[static_cast<size_t>(y) * scene.stride], row);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scene.pixels());
}

} // namespace

BENCHMARK_CAPTURE(BM_PictureToHost, yuv420p, AV_PIX_FMT_YUV420P);
BENCHMARK_CAPTURE(BM_PictureToHost, yuv422p, AV_PIX_FMT_YUV422P);
BENCHMARK_CAPTURE(BM_PictureToHost, yuv444p, AV_PIX_FMT_YUV444P);
BENCHMARK_CAPTURE(BM_PictureToHost, yuv420p10, AV_PIX_FMT_YUV420P10);
BENCHMARK_CAPTURE(BM_HostToPicture, yuv420p, AV_PIX_FMT_YUV420P);
BENCHMARK_CAPTURE(BM_HostToPicture, yuv422p, AV_PIX_FMT_YUV422P);
BENCHMARK_CAPTURE(BM_HostToPicture, yuv444p, AV_PIX_FMT_YUV444P);
BENCHMARK_CAPTURE(BM_HostToPicture, yuv420p10, AV_PIX_FMT_YUV420P10);
BENCHMARK(BM_Ref_Memcpy);
BENCHMARK_MAIN();
