// Decoded pictures on the host's scale and back.
//
// YCbCr video is mapped straight onto the host's scale, sample by sample, in the matrix it was
// recorded in: Y from its black..white range onto 0..4096, Cb and Cr from their range onto
// -2048..2048, chroma repeated over the pixels that share it. Every code value of 8 to 12 bits
// comes back exactly, so untouched pixels leave as they came, with their matrix and range; a
// chroma sample comes back from the average of its pixels. RGB pictures go through the host's
// own conversion (sim::rgb_to_yc and back, exact for every 8-bit colour). Deeper RGB is
// processed at 8 bits.
//
// A picture is converted a box at a time (see touched.h): only what the plug-in can reach goes
// to the host's scale and back; a box holds whole chroma blocks.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "tools/rendering/touched.h"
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
    // Every code value of the depth comes back from the host's scale as it went.
    bool exact = true;
    // Any 16-bit sample -> the sample the host's scale gives back (deeper than 8 bits).
    std::vector<uint16_t> y_trip, c_trip;
};

// The mapping for pictures decoded in format with the given range. note tells what will not
// be kept exactly (empty when everything is).
PixelMapping mapping_for(AVPixelFormat format, AVColorRange range, std::string& note);

// What a VideoWriter is told of the pictures made with the mapping.
PictureFormat picture_format(const PixelMapping& mapping);

// The host's value for code v of a depth-bit sample, and back (clamped to the code range).
short code_to_host(int v, int depth, bool full_range, bool luma);
int host_to_code(int h, int depth, bool full_range, bool luma);

// The box of picture (in mapping.work) -> host pixels, (box.x0, box.y0) at out[0], rows
// stride pixels apart.
void picture_to_host(const PixelMapping& mapping, const AVFrame* picture, const Box& box,
                     PIXEL_YC* out, int stride);
// Host pixels, (box.x0, box.y0) at in[0], rows stride pixels apart -> the box of picture (in
// mapping.work, its memory allocated). Alpha is left as it is.
void host_to_picture(const PixelMapping& mapping, const PIXEL_YC* in, int stride, const Box& box,
                     AVFrame* picture);

// The whole picture -> w x h host pixels, rows stride pixels apart.
void picture_to_host(const PixelMapping& mapping, const AVFrame* picture, PIXEL_YC* out,
                     int stride);
// w x h host pixels -> picture (allocated in mapping.work when it has no memory,
// picture->width/height set). The alpha of alpha_from (a picture in mapping.work) is copied
// when the mapping has alpha.
void host_to_picture(const PixelMapping& mapping, const PIXEL_YC* in, int stride, AVFrame* picture,
                     const AVFrame* alpha_from);

// Whether every sample of picture (in mapping.work) comes back from the host's scale as it
// is: then what no effect touches can pass on unconverted.
bool round_trips(const PixelMapping& mapping, const AVFrame* picture);
// to := from (both in mapping.work, to allocated), each sample as a trip to the host's scale
// and back gives it; alpha as it is. For pictures that do not round-trip.
void copy_through_host_scale(const PixelMapping& mapping, const AVFrame* from, AVFrame* to);

} // namespace tools
