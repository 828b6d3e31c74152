// Pictures from a FramePool: aligned planes inside their memory, no two pictures sharing any of
// it, and memory used again once a picture is let go, at sizes below and above the 64 KiB from
// which pictures are cut from arenas in huge pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tools/video/av.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

struct PoolCase {
    AVPixelFormat format;
    int width, height;
};

// The bytes of plane i a picture's rows cover.
size_t plane_bytes(const AVFrame* picture, int i)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    const int rows =
        i == 0 || i == 3 ? picture->height : AV_CEIL_RSHIFT(picture->height, d->log2_chroma_h);
    return static_cast<size_t>(picture->linesize[i]) * rows;
}

class FramePoolSizes : public testing::TestWithParam<PoolCase> {};

TEST_P(FramePoolSizes, PicturesAreAlignedSeparateAndUsedAgain)
{
    const PoolCase c = GetParam();
    tools::FramePool pool(c.format, c.width, c.height);
    std::vector<tools::FramePtr> pictures;
    for (int k = 0; k < 3; k++) {
        pictures.push_back(pool.get());
        const AVFrame* p = pictures.back().get();
        ASSERT_EQ(p->format, c.format);
        ASSERT_EQ(p->width, c.width);
        ASSERT_EQ(p->height, c.height);
        ASSERT_NE(p->buf[0], nullptr);
        const uint8_t* begin = p->buf[0]->data;
        const uint8_t* end = begin + p->buf[0]->size;
        for (int i = 0; i < 4 && p->data[i] != nullptr; i++) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p->data[i]) % 64, 0u) << "plane " << i;
            EXPECT_GE(p->data[i], begin);
            EXPECT_LE(p->data[i] + plane_bytes(p, i), end) << "plane " << i;
        }
    }
    // Every byte of every plane written with its picture's number, then read back: no picture
    // shares memory with another.
    for (size_t k = 0; k < pictures.size(); k++) {
        AVFrame* p = pictures[k].get();
        for (int i = 0; i < 4 && p->data[i] != nullptr; i++) {
            std::fill_n(p->data[i], plane_bytes(p, i), static_cast<uint8_t>(k + 1));
        }
    }
    for (size_t k = 0; k < pictures.size(); k++) {
        const AVFrame* p = pictures[k].get();
        for (int i = 0; i < 4 && p->data[i] != nullptr; i++) {
            const size_t n = plane_bytes(p, i);
            EXPECT_EQ(std::count(p->data[i], p->data[i] + n, static_cast<uint8_t>(k + 1)),
                      static_cast<ptrdiff_t>(n))
                << "picture " << k << " plane " << i;
        }
    }
    // A picture let go gives its memory to the next one.
    const uint8_t* released = pictures[1]->data[0];
    pictures[1].reset();
    const tools::FramePtr again = pool.get();
    EXPECT_EQ(again->data[0], released);
}

INSTANTIATE_TEST_SUITE_P(, FramePoolSizes,
                         testing::Values(PoolCase{AV_PIX_FMT_YUV420P, 64, 48},
                                         PoolCase{AV_PIX_FMT_YUV420P, 1280, 720},
                                         PoolCase{AV_PIX_FMT_YUV420P, 1920, 1080},
                                         PoolCase{AV_PIX_FMT_YUV420P, 3840, 2160},
                                         PoolCase{AV_PIX_FMT_RGB24, 1921, 1081},
                                         PoolCase{AV_PIX_FMT_YUVA444P16, 3840, 2160}));

} // namespace
