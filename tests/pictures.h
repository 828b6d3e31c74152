// Decoded pictures compared sample for sample, for the tests of frames and previews.
#pragma once

#include <cstring>

#include "tools/video/av.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace test {

// Whether two pictures hold the same format, size and samples (padding aside).
inline bool same_picture(const AVFrame* a, const AVFrame* b)
{
    if (a->format != b->format || a->width != b->width || a->height != b->height) {
        return false;
    }
    const auto format = static_cast<AVPixelFormat>(a->format);
    const auto* d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < av_pix_fmt_count_planes(format); p++) {
        const int h = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(a->height, d->log2_chroma_h) : a->height;
        const int bytes = av_image_get_linesize(format, a->width, p);
        for (int y = 0; y < h; y++) {
            if (std::memcmp(a->data[p] + y * a->linesize[p], b->data[p] + y * b->linesize[p],
                            static_cast<size_t>(bytes)) != 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace test
