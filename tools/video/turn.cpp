/*
 * Picks which of eight turns a display matrix asks for, as ffmpeg chooses its rotation, finds the
 * pixel format a turned picture needs, and turns the pixels plane by plane. turn_for reduces the
 * matrix to a clockwise angle and uses the signs of its entries to tell a plain rotation from one
 * with a flip. turned_format swaps horizontal and vertical chroma subsampling for quarter turns.
 * turn_picture copies each output pixel from the source position that source_of computes, one
 * whole pixel's bytes at a time, into a frame the caller has already allocated in the turned
 * format and size.
 */
#include "tools/video/turn.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
}

namespace tools {
namespace {

// The bytes one pixel of the plane takes: a sample, or a whole packed pixel.
int pixel_bytes(const AVPixFmtDescriptor* d, int plane)
{
    // Takes the largest step among the plane's components: for a planar format that is one sample
    // (1 or 2 bytes), for packed RGB24 all three components have step 3, so one pixel copies 3
    // bytes.
    int bytes = 0;
    for (int c = 0; c < d->nb_components; c++) {
        if (d->comp[c].plane == plane) {
            bytes = std::max(bytes, d->comp[c].step);
        }
    }
    return bytes;
}

bool chroma_plane(const AVPixFmtDescriptor* d, int plane)
{
    // Only YCbCr-style formats have subsampled planes 1 and 2; plane 0 and an alpha plane 3 keep
    // the full size.
    return !(d->flags & AV_PIX_FMT_FLAG_RGB) && (plane == 1 || plane == 2);
}

// The source row and column of output pixel (r, c) for a plane of in_w x in_h.
void source_of(Turn turn, int r, int c, int in_w, int in_h, int& sr, int& sc)
{
    // Example for clockwise on an input 4 wide and 3 high: the output is 3 wide and 4 high, and
    // output (0,0) comes from sr 2, sc 0, the input's bottom-left pixel.
    switch (turn) {
    case Turn::clockwise:
        sr = in_h - 1 - c, sc = r;
        break;
    case Turn::anticlockwise:
        sr = c, sc = in_w - 1 - r;
        break;
    case Turn::transpose:
        sr = c, sc = r;
        break;
    case Turn::antitranspose:
        sr = in_h - 1 - c, sc = in_w - 1 - r;
        break;
    case Turn::half:
        sr = in_h - 1 - r, sc = in_w - 1 - c;
        break;
    case Turn::mirror:
        sr = r, sc = in_w - 1 - c;
        break;
    case Turn::upside_down:
        sr = in_h - 1 - r, sc = c;
        break;
    case Turn::none:
        sr = r, sc = c;
        break;
    }
}

} // namespace

Turn turn_for(const int32_t* matrix, double& degrees)
{
    degrees = 0;
    if (matrix == nullptr) {
        return Turn::none;
    }
    // As ffmpeg reads the matrix: the angle clockwise, within 0..360.
    double theta = -std::round(av_display_rotation_get(matrix));
    // Brings the angle into 0..360: -90 gives floor(-0.2475) = -1, so 270; 360 gives 0.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    degrees = theta;
    if (std::fabs(theta - 90) < 1.0) {
        // At 90 degrees, the sign of matrix[3] tells the transposing turn from the plain clockwise
        // one.
        return matrix[3] > 0 ? Turn::transpose : Turn::clockwise;
    }
    if (std::fabs(theta - 180) < 1.0) {
        const bool h = matrix[0] < 0, v = matrix[4] < 0;
        // At 180 degrees, negative matrix[0] and matrix[4] together mean half a turn; one of them
        // alone means a flip on one axis; neither means no turn.
        return h && v ? Turn::half : h ? Turn::mirror : v ? Turn::upside_down : Turn::none;
    }
    if (std::fabs(theta - 270) < 1.0) {
        return matrix[3] < 0 ? Turn::antitranspose : Turn::anticlockwise;
    }
    // A matrix at 0 degrees with negative matrix[4] asks only for a vertical flip.
    if (std::fabs(theta) < 1.0 && matrix[4] < 0) {
        return Turn::upside_down;
    }
    return Turn::none;
}

// True within 1 degree of a multiple of 90: 89.5 and -180 pass, 45 does not.
bool turnable(double degrees) { return std::fabs(degrees - 90 * std::round(degrees / 90)) < 1.0; }

bool swaps_sides(Turn turn)
{
    return turn == Turn::clockwise || turn == Turn::anticlockwise || turn == Turn::transpose ||
           turn == Turn::antitranspose;
}

AVPixelFormat turned_format(AVPixelFormat format, Turn turn)
{
    const AVPixFmtDescriptor* want = av_pix_fmt_desc_get(format);
    // Hardware, bitstream, palette and Bayer formats are not plain planes of samples, so no turned
    // format is offered for them.
    if (want == nullptr || (want->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM |
                                           AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER))) {
        return AV_PIX_FMT_NONE;
    }
    // Turns that keep the sides, and formats subsampled alike both ways (4:2:0, 4:4:4), keep their
    // format.
    if (!swaps_sides(turn) || want->log2_chroma_w == want->log2_chroma_h) {
        return format;
    }
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d != nullptr;
         d = av_pix_fmt_desc_next(d)) {
        // Looks for a format identical apart from swapped subsampling, e.g. yuv422p to yuv440p;
        // names starting with yuvj are skipped so the match is a yuv format.
        if (d->flags != want->flags || d->nb_components != want->nb_components ||
            d->log2_chroma_w != want->log2_chroma_h || d->log2_chroma_h != want->log2_chroma_w ||
            std::strncmp(d->name, "yuvj", 4) == 0) {
            continue;
        }
        bool same = true;
        for (int c = 0; c < d->nb_components; c++) {
            // Every component descriptor must match byte for byte: plane, step, offset, shift and
            // depth.
            same = same && std::memcmp(&d->comp[c], &want->comp[c], sizeof d->comp[c]) == 0;
        }
        if (same) {
            return av_pix_fmt_desc_get_id(d);
        }
    }
    return AV_PIX_FMT_NONE;
}

void turn_picture(const AVFrame* in, Turn turn, AVFrame* out)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(in->format));
    for (int p = 0; p < planes; p++) {
        const bool chroma = chroma_plane(d, p);
        // Chroma sizes round up: width 5 with log2_chroma_w 1 gives 3 samples.
        const int in_w = chroma ? AV_CEIL_RSHIFT(in->width, d->log2_chroma_w) : in->width;
        const int in_h = chroma ? AV_CEIL_RSHIFT(in->height, d->log2_chroma_h) : in->height;
        const int out_w = swaps_sides(turn) ? in_h : in_w;
        const int out_h = swaps_sides(turn) ? in_w : in_h;
        const int bytes = pixel_bytes(d, p);
        for (int r = 0; r < out_h; r++) {
            // Rows advance by out's linesize; bytes past out_w pixels in each row are left
            // untouched.
            uint8_t* row = out->data[p] + static_cast<ptrdiff_t>(r) * out->linesize[p];
            for (int c = 0; c < out_w; c++) {
                int sr = 0, sc = 0;
                source_of(turn, r, c, in_w, in_h, sr, sc);
                std::memcpy(row + static_cast<ptrdiff_t>(c) * bytes,
                            in->data[p] + static_cast<ptrdiff_t>(sr) * in->linesize[p] +
                                static_cast<ptrdiff_t>(sc) * bytes,
                            bytes);
            }
        }
    }
}

} // namespace tools
