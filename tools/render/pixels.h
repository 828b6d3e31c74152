// Decoded pictures on the host's scale and back.
//
// YCbCr video is mapped straight onto the host's scale, sample by sample, in the matrix it was
// recorded in: Y from its black..white range onto 0..4096, Cb and Cr from their range onto
// -2048..2048, chroma repeated over the pixels that share it. Every code value of 8 to 12 bits
// comes back exactly, so untouched pixels leave as they came, with their matrix and range; a
// chroma sample comes back from the average of its pixels. RGB pictures go through the host's
// own conversion (sim::rgb_to_yc and back, exact for every 8-bit colour). Deeper RGB is
// processed at 8 bits.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "tools/video/av.h"
#include "tools/video/writer.h"

namespace tools {

struct PixelMapping {
    bool rgb = false;                     // through the host's RGB conversion
    AVPixelFormat work = AV_PIX_FMT_NONE; // the format pictures are converted through
    int depth = 8;
    bool full_range = false;
    int shift_x = 0, shift_y = 0; // chroma subsampling (log2)
    bool chroma = true;           // false for grey pictures
    bool alpha = false;           // an alpha plane (or byte) kept as it came
    // Code value -> host value, and host value + 32768 -> code value.
    std::vector<short> y_in, c_in;
    std::vector<uint16_t> y_out, c_out;
};

// The mapping for pictures decoded in format with the given range. note tells what will not
// be kept exactly (empty when everything is).
PixelMapping mapping_for(AVPixelFormat format, AVColorRange range, std::string& note);

// What a VideoWriter is told of the pictures made with the mapping.
PictureFormat picture_format(const PixelMapping& mapping);

// The host's value for code v of a depth-bit sample, and back (clamped to the code range).
short code_to_host(int v, int depth, bool full_range, bool luma);
int host_to_code(int h, int depth, bool full_range, bool luma);

// picture (in mapping.work) -> w x h host pixels, rows stride pixels apart.
void picture_to_host(const PixelMapping& mapping, const AVFrame* picture, PIXEL_YC* out,
                     int stride);
// w x h host pixels -> picture (allocated in mapping.work, picture->width/height set). The
// alpha of alpha_from (a picture in mapping.work) is copied when the mapping has alpha.
void host_to_picture(const PixelMapping& mapping, const PIXEL_YC* in, int stride, AVFrame* picture,
                     const AVFrame* alpha_from);

} // namespace tools
