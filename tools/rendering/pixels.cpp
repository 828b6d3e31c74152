/*
 * Converts decoded pictures between their own pixel format and the host's PIXEL_YC scale, and
 * decides when a picture can skip that conversion. mapping_for reads the format's descriptor and
 * picks a path: RGB goes through the sim row conversions at 8 bits, while YCbCr and grey use a
 * plain planar working format with precomputed tables (code to host value, and host value + 32768
 * to code). picture_to_host and host_to_picture convert a box at a time through those tables.
 * round_trips and copy_through_host_scale decide whether untouched pictures pass on as they are or
 * must be copied through the scale. Every call after mapping_for expects pictures already in
 * m.work.
 */
#include "tools/rendering/pixels.h"

#include <algorithm>
#include <cstring>

#include "sim/colour.h"
#include "sim/colour_rows.h"
#include "tools/common/failure.h"

namespace tools {
namespace {

// n / d rounded to nearest, halves away from zero; d > 0.
long long rounded(long long n, long long d)
{
    // Halves go away from zero: rounded(7, 2) = 4 and rounded(-7, 2) = -4.
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// sum / 2^k rounded to nearest, halves away from zero, as rounded(sum, 1 << k), without a
// branch on the sign (chroma sums near zero take either sign at random); k > 0.
inline int rounded_shift(int sum, int k) { return (sum + (1 << (k - 1)) - (sum < 0)) >> k; }

// 16-bit samples are read as uint16_t, so a format stored in the other byte order would give wrong
// values.
bool native_endian(const AVPixFmtDescriptor* d)
{
    const bool big = (d->flags & AV_PIX_FMT_FLAG_BE) != 0;
    return big == (AV_HAVE_BIGENDIAN != 0);
}

// A planar format with one plane per component (Y[, Cb, Cr][, A]) of depth bits in 8 or 16
// bit words, the given subsampling, native byte order.
bool plain_planar(const AVPixFmtDescriptor* d, int depth, int shift_x, int shift_y, bool chroma,
                  bool alpha)
{
    // Layouts that cannot be read as plain Y, Cb, Cr planes of integer samples.
    constexpr uint64_t foreign = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                 AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM |
                                 AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER;
    const int components = (chroma ? 3 : 1) + (alpha ? 1 : 0);
    // The component count must match exactly, so a format with alpha never stands in for one
    // without. Subsampling is checked only when there is chroma.
    if ((d->flags & foreign) || !native_endian(d) || d->nb_components != components ||
        (components > 1 && !(d->flags & AV_PIX_FMT_FLAG_PLANAR)) ||
        (chroma && (d->log2_chroma_w != shift_x || d->log2_chroma_h != shift_y))) {
        return false;
    }
    const int bytes = depth > 8 ? 2 : 1;
    for (int i = 0; i < components; i++) {
        const AVComponentDescriptor& c = d->comp[i];
        // Each component must sit alone in plane i, with no gaps or bit shift, at exactly the
        // depth. Its samples can then be read as Sample arrays whose values index tables of
        // 2^depth entries.
        if (c.plane != i || c.step != bytes || c.offset != 0 || c.shift != 0 || c.depth != depth) {
            return false;
        }
    }
    return true;
}

// Returns preferred when it qualifies, otherwise the first qualifying format in the library's
// descriptor order, otherwise AV_PIX_FMT_NONE. Formats named yuvj are skipped because mapping_for
// carries full range in m.full_range instead.
AVPixelFormat find_planar(AVPixelFormat preferred, int depth, int shift_x, int shift_y, bool chroma,
                          bool alpha)
{
    if (plain_planar(av_pix_fmt_desc_get(preferred), depth, shift_x, shift_y, chroma, alpha) &&
        std::strncmp(av_get_pix_fmt_name(preferred), "yuvj", 4) != 0) {
        return preferred;
    }
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d != nullptr;
         d = av_pix_fmt_desc_next(d)) {
        if (plain_planar(d, depth, shift_x, shift_y, chroma, alpha) &&
            std::strncmp(d->name, "yuvj", 4) != 0) {
            return av_pix_fmt_desc_get_id(d);
        }
    }
    return AV_PIX_FMT_NONE;
}

// Rows of the box, each pixel written as one 64-bit word (y, cb, cr and two bytes the next
// pixel overwrites; the row's last pixel as it is), its chroma from the samples of its chroma
// row converted once.
template <class Sample>
void planar_to_host(const PixelMapping& m, const AVFrame* p, const Box& b, PIXEL_YC* out,
                    int stride)
{
    // The highest code the tables cover. Wider values in 16-bit words are clamped to it before
    // lookup.
    const int max = static_cast<int>(m.y_in.size()) - 1;
    const short* y_in = m.y_in.data();
    const short* c_in = m.c_in.data();
    const int n = b.width(), sx = m.shift_x;
    const int cx0 = b.x0 >> sx;
    // The chroma row's samples over the box: cb in the low 16 bits, cr in the high.
    thread_local std::vector<uint32_t> chroma;
    // One entry per chroma column from the box's first pixel to its last. For example, shift 1
    // with x 3..9 gives columns 1..4, so 4 entries. Grey keeps 1 entry so that data() stays valid.
    // Being thread_local, the buffer is reused across boxes on a thread.
    chroma.assign(m.chroma ? static_cast<size_t>(((b.x1 - 1) >> sx) - cx0 + 1) : 1, 0);
    // -1 forces a conversion on the box's first row. With shift_y 1, pairs of luma rows then share
    // one conversion.
    int chroma_row = -1;
    for (int y = b.y0; y < b.y1; y++) {
        PIXEL_YC* row = out + static_cast<ptrdiff_t>(y - b.y0) * stride;
        const auto* luma = reinterpret_cast<const Sample*>(p->data[0] + y * p->linesize[0]) + b.x0;
        if (m.chroma && (y >> m.shift_y) != chroma_row) {
            chroma_row = y >> m.shift_y;
            const auto* cb =
                reinterpret_cast<const Sample*>(p->data[1] + chroma_row * p->linesize[1]);
            const auto* cr =
                reinterpret_cast<const Sample*>(p->data[2] + chroma_row * p->linesize[2]);
            for (size_t i = 0; i < chroma.size(); i++) {
                // Both samples are clamped like luma, mapped through c_in, and packed as 16-bit
                // patterns so that one 32-bit store fills cb and cr of a pixel.
                chroma[i] = static_cast<uint16_t>(c_in[std::min<int>(cb[cx0 + i], max)]) |
                            static_cast<uint32_t>(
                                static_cast<uint16_t>(c_in[std::min<int>(cr[cx0 + i], max)]))
                                << 16;
            }
        }
        // Pixel i's chroma: c[(first + i) >> sx].
        const uint32_t* c = chroma.data();
        // The offset of the box's first pixel inside its chroma block. For x0 = 3 and sx = 1: cx0
        // = 1 and first = 1, so pixel 0 uses c[1 >> 1] = c[0] and pixel 1 uses c[1].
        const int first = b.x0 - (cx0 << sx);
        const auto word = [&](int i) {
            // 8-bit samples all have a table entry.
            const int v = sizeof(Sample) == 1 ? luma[i] : std::min<int>(luma[i], max);
            return static_cast<uint16_t>(y_in[v]) |
                   static_cast<uint64_t>(m.chroma ? c[(first + i) >> sx] : 0) << 16;
        };
        // Each 8-byte store spills past its pixel into the next, which the next store overwrites.
        // The last pixel is therefore written apart, with only sizeof(PIXEL_YC) bytes, so nothing
        // lands beyond the row.
        for (int i = 0; i + 1 < n; i++) {
            const uint64_t v = word(i);
            std::memcpy(row + i, &v, sizeof v);
        }
        const uint64_t last = word(n - 1);
        std::memcpy(row + n - 1, &last, sizeof(PIXEL_YC));
    }
}

// The chroma samples of whole blocks of 2^SX x 2^SY pixels from row y0 on, cx0 to cx1: each the
// average of its pixels. at(x, y): the host pixel.
template <int SX, int SY, class Sample, class At>
void whole_blocks(const PixelMapping& m, At at, int y0, int cx0, int cx1, Sample* cb, Sample* cr)
{
    // Offset so that a signed host average can index the table directly.
    const uint16_t* c_out = m.c_out.data() + 32768;
    for (int cx = cx0; cx < cx1; cx++) {
        int sum_b = 0, sum_r = 0;
        for (int y = y0; y < y0 + (1 << SY); y++) {
            for (int x = cx << SX; x < (cx + 1) << SX; x++) {
                sum_b += at(x, y).cb;
                sum_r += at(x, y).cr;
            }
        }
        // With 4:4:4 the sum is a single pixel's value, so no division is needed.
        if constexpr (SX + SY > 0) {
            // For 4:2:0 a sum of -6 over four pixels gives (-6 + 2 - 1) >> 2 = -2, the same as
            // rounded(-6, 4): -1.5 rounded away from zero.
            sum_b = rounded_shift(sum_b, SX + SY);
            sum_r = rounded_shift(sum_r, SX + SY);
        }
        cb[cx] = static_cast<Sample>(c_out[sum_b]);
        cr[cx] = static_cast<Sample>(c_out[sum_r]);
    }
}

// Writes every luma sample of the box, then every chroma sample whose block meets the box, each
// from the average of the host pixels it covers. at() reads host pixels relative to the box, which
// must hold those whole blocks.
template <class Sample>
void host_to_planar(const PixelMapping& m, const PIXEL_YC* in, int stride, const Box& b, AVFrame* p)
{
    // The host pixel (x, y) of the box.
    const auto at = [&](int x, int y) -> const PIXEL_YC& {
        return in[static_cast<ptrdiff_t>(y - b.y0) * stride + (x - b.x0)];
    };
    // The short y value may be negative; the 32768 offset keeps the index in range.
    const uint16_t* y_out = m.y_out.data() + 32768;
    for (int y = b.y0; y < b.y1; y++) {
        auto* luma = reinterpret_cast<Sample*>(p->data[0] + y * p->linesize[0]) + b.x0;
        const PIXEL_YC* row = &at(b.x0, y);
        for (int i = 0; i < b.width(); i++) {
            luma[i] = static_cast<Sample>(y_out[row[i].y]);
        }
    }
    // Grey pictures have no chroma planes to write.
    if (!m.chroma) {
        return;
    }
    // Each chroma sample from the average of the pixels it covers: untouched pixels all carry
    // the sample they came with, so it comes back as it was. The box holds whole blocks.
    const int w = p->width, h = p->height;
    const int block_w = 1 << m.shift_x, block_h = 1 << m.shift_y;
    // cx1 rounds up so that a block cut by the right edge is included. For x1 = 9 and shift 1, cx1
    // = 5.
    const int cx0 = b.x0 >> m.shift_x, cx1 = AV_CEIL_RSHIFT(b.x1, m.shift_x);
    for (int cy = b.y0 >> m.shift_y; cy < AV_CEIL_RSHIFT(b.y1, m.shift_y); cy++) {
        auto* cb = reinterpret_cast<Sample*>(p->data[1] + cy * p->linesize[1]);
        auto* cr = reinterpret_cast<Sample*>(p->data[2] + cy * p->linesize[2]);
        const int y0 = cy << m.shift_y, y1 = std::min(h, y0 + block_h);
        int cx = cx0;
        // A chroma row cut by the bottom edge, such as the last row of an odd-height 4:2:0
        // picture, skips the fast path.
        if (y1 - y0 == block_h) { // the blocks not cut by the picture's right edge
            // Blocks lying wholly inside the width. For w = 9 and shift 1, whole = 4, so block 4
            // (x 8..9) goes to the general loop.
            const int whole = std::min(cx1, w >> m.shift_x);
            // Only these three layouts have unrolled versions. For any other, cx stays at cx0 and
            // the whole row goes through the general loop.
            if (m.shift_x == 1 && m.shift_y == 1) {
                whole_blocks<1, 1>(m, at, y0, cx, whole, cb, cr);
                cx = whole;
            } else if (m.shift_x == 1 && m.shift_y == 0) {
                whole_blocks<1, 0>(m, at, y0, cx, whole, cb, cr);
                cx = whole;
            } else if (m.shift_x == 0 && m.shift_y == 0) {
                whole_blocks<0, 0>(m, at, y0, cx, whole, cb, cr);
                cx = whole;
            }
        }
        for (; cx < cx1; cx++) { // any other layout, and blocks cut by the picture's edge
            const int x0 = cx << m.shift_x, x1 = std::min(w, x0 + block_w);
            int sum_b = 0, sum_r = 0;
            for (int y = y0; y < y1; y++) {
                for (int x = x0; x < x1; x++) {
                    sum_b += at(x, y).cb;
                    sum_r += at(x, y).cr;
                }
            }
            // The pixel count of the clipped block: 2 for a 4:2:0 block at the right edge of an
            // odd-width picture.
            const int n = (y1 - y0) * (x1 - x0);
            cb[cx] = static_cast<Sample>(m.c_out[rounded(sum_b, n) + 32768]);
            cr[cx] = static_cast<Sample>(m.c_out[rounded(sum_r, n) + 32768]);
        }
    }
}

// Whether no sample of the planes holds bits above depth.
bool within_depth(const AVFrame* p, int planes, int shift_x, int shift_y, int depth)
{
    // Planes are read as 16-bit words, so this only serves depths above 8. OR-ing a row lets one
    // test catch any stray bit. At depth 10, a sample of 1024 sets bit 10 and fails.
    for (int i = 0; i < planes; i++) {
        const int pw = i == 0 ? p->width : AV_CEIL_RSHIFT(p->width, shift_x);
        const int ph = i == 0 ? p->height : AV_CEIL_RSHIFT(p->height, shift_y);
        for (int y = 0; y < ph; y++) {
            const auto* row = reinterpret_cast<const uint16_t*>(p->data[i] + y * p->linesize[i]);
            unsigned bits = 0;
            for (int x = 0; x < pw; x++) {
                bits |= row[x];
            }
            if (bits >> depth) {
                return false;
            }
        }
    }
    return true;
}

void copy_alpha(const PixelMapping& m, const AVFrame* from, AVFrame* to)
{
    // Skipped for pictures without alpha and when there is no source picture.
    if (!m.alpha || from == nullptr) {
        return;
    }
    if (m.rgb) {
        for (int y = 0; y < to->height; y++) {
            const uint8_t* s = from->data[0] + y * from->linesize[0];
            uint8_t* d = to->data[0] + y * to->linesize[0];
            for (int x = 0; x < to->width; x++) {
                // In RGBA the alpha is the fourth byte of each pixel.
                d[4 * x + 3] = s[4 * x + 3];
            }
        }
        return;
    }
    // Alpha follows Y, Cb and Cr, or follows Y alone for grey. A grey picture carried as 4:4:4 has
    // chroma set, so its alpha is plane 3.
    const int plane = m.chroma ? 3 : 1;
    // The alpha plane is never subsampled, so each row holds width samples of the sample size.
    const size_t bytes = static_cast<size_t>(to->width) * (m.depth > 8 ? 2 : 1);
    for (int y = 0; y < to->height; y++) {
        std::memcpy(to->data[plane] + y * to->linesize[plane],
                    from->data[plane] + y * from->linesize[plane], bytes);
    }
}

} // namespace

// Limited range maps luma 16..235 (scaled by 2^(depth-8)) onto 0..4096, and chroma 128 ± 112 onto
// ± 2048. Full range maps 0..max, or the centre 2^(depth-1) ± max/2. For 8-bit limited luma, 235
// maps to 4096 and 0 maps to -299, so codes outside the nominal range keep distinct values.
short code_to_host(int v, int depth, bool full_range, bool luma)
{
    const long long max = (1LL << depth) - 1;
    if (full_range) {
        return static_cast<short>(luma ? rounded(v * 4096LL, max)
                                       : rounded((v - (1LL << (depth - 1))) * 4096LL, max));
    }
    const long long s = 1LL << (depth - 8);
    return static_cast<short>(luma ? rounded((v - 16 * s) * 4096, 219 * s)
                                   : rounded((v - 128 * s) * 4096, 224 * s));
}

// The inverse of code_to_host. For 8-bit limited luma, -299 gives rounded(-65481, 4096) + 16 = 0,
// and 4096 gives 235. Results are clamped to 0..max.
int host_to_code(int h, int depth, bool full_range, bool luma)
{
    const long long max = (1LL << depth) - 1;
    long long v;
    if (full_range) {
        v = luma ? rounded(h * max, 4096) : rounded(h * max, 4096) + (1LL << (depth - 1));
    } else {
        const long long s = 1LL << (depth - 8);
        v = luma ? rounded(h * 219 * s, 4096) + 16 * s : rounded(h * 224 * s, 4096) + 128 * s;
    }
    return static_cast<int>(std::clamp(v, 0LL, max));
}

PixelMapping mapping_for(AVPixelFormat format, AVColorRange range, std::string& note)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr) {
        throw Failure("the video's pixel format is unknown");
    }
    PixelMapping m;
    m.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    // Anything not RGB, palette, Bayer or float, and having a component, is treated as YCbCr or
    // grey.
    const bool yuv = !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                   AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT)) &&
                     d->nb_components >= 1;
    if (!yuv) {
        m.rgb = true;
        // RGB of any depth is worked at 8 bits, keeping alpha as a fourth byte. The note tells
        // when bits are lost.
        m.work = m.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
        m.full_range = true;
        if (d->comp[0].depth > 8) {
            note = std::string("its ") + d->name + " pictures are processed at 8 bits per colour";
        }
        return m;
    }
    // Chroma requires at least three components besides alpha. A grey picture with alpha has two.
    m.chroma = d->nb_components - (m.alpha ? 1 : 0) >= 3;
    m.shift_x = m.chroma ? d->log2_chroma_w : 0;
    m.shift_y = m.chroma ? d->log2_chroma_h : 0;
    m.depth = std::clamp<int>(d->comp[0].depth, 8, 16);
    // Full range is used when the stream says so, when the format is a yuvj one, or when a grey
    // picture's range is unspecified.
    m.full_range = range == AVCOL_RANGE_JPEG || std::strncmp(d->name, "yuvj", 4) == 0 ||
                   (!m.chroma && range == AVCOL_RANGE_UNSPECIFIED);
    m.work = find_planar(format, m.depth, m.shift_x, m.shift_y, m.chroma, m.alpha);
    // When no format matches the picture's own layout, the picture is carried as 4:4:4 with
    // chroma.
    if (m.work == AV_PIX_FMT_NONE) { // e.g. grey with alpha: carried as 4:4:4
        m.chroma = true;
        m.shift_x = m.shift_y = 0;
        m.work = find_planar(format, m.depth, 0, 0, true, m.alpha);
    }
    if (m.work == AV_PIX_FMT_NONE) {
        throw Failure(std::string("cannot process pictures in ") + d->name);
    }
    if (m.depth > 12) {
        note = std::to_string(m.depth) +
               "-bit samples are processed at the host's precision (about 12 bits): untouched "
               "pixels may differ in their lowest bits";
    }
    const int codes = 1 << m.depth;
    // The in tables hold one entry per code. The out tables span every short host value, so any
    // host pixel can be looked up without a range check.
    m.y_in.resize(codes);
    m.c_in.resize(codes);
    for (int v = 0; v < codes; v++) {
        m.y_in[v] = code_to_host(v, m.depth, m.full_range, true);
        m.c_in[v] = code_to_host(v, m.depth, m.full_range, false);
    }
    m.y_out.resize(65536);
    m.c_out.resize(65536);
    for (int h = -32768; h < 32768; h++) {
        m.y_out[h + 32768] = static_cast<uint16_t>(host_to_code(h, m.depth, m.full_range, true));
        m.c_out[h + 32768] = static_cast<uint16_t>(host_to_code(h, m.depth, m.full_range, false));
    }
    for (int v = 0; v < codes; v++) {
        // exact stays true only if every code, luma and chroma alike, maps to the host scale and
        // back unchanged.
        m.exact = m.exact && m.y_out[m.y_in[v] + 32768] == v && m.c_out[m.c_in[v] + 32768] == v;
    }
    // The trip tables are indexed by any 16-bit word. Values above the depth first clamp to the
    // top code: at depth 10, 2000 is treated as 1023.
    if (m.depth > 8) {
        m.y_trip.resize(65536);
        m.c_trip.resize(65536);
        for (int v = 0; v < 65536; v++) {
            const int code = std::min(v, codes - 1);
            m.y_trip[v] = m.y_out[m.y_in[code] + 32768];
            m.c_trip[v] = m.c_out[m.c_in[code] + 32768];
        }
    }
    return m;
}

PictureFormat picture_format(const PixelMapping& m)
{
    return PictureFormat{m.work, m.depth, m.full_range, m.rgb, m.alpha};
}

// RGB rows go through the sim conversions, with 3 or 4 bytes per pixel. Planar pictures dispatch
// on sample width.
void picture_to_host(const PixelMapping& m, const AVFrame* p, const Box& b, PIXEL_YC* out,
                     int stride)
{
    if (m.rgb) {
        const int step = m.alpha ? 4 : 3;
        for (int y = b.y0; y < b.y1; y++) {
            const uint8_t* s = p->data[0] + y * p->linesize[0] + step * b.x0;
            PIXEL_YC* row = out + static_cast<ptrdiff_t>(y - b.y0) * stride;
            if (step == 3) {
                sim::rgb_to_yc_row(s, row, b.width());
            } else {
                sim::colour_rows::rgba_to_yc(sim::colour_rows::best_form(), s, row, b.width());
            }
        }
    } else if (m.depth > 8) {
        planar_to_host<uint16_t>(m, p, b, out, stride);
    } else {
        planar_to_host<uint8_t>(m, p, b, out, stride);
    }
}

void host_to_picture(const PixelMapping& m, const PIXEL_YC* in, int stride, const Box& b,
                     AVFrame* p)
{
    if (m.rgb) {
        const int step = m.alpha ? 4 : 3;
        for (int y = b.y0; y < b.y1; y++) {
            uint8_t* d = p->data[0] + y * p->linesize[0] + step * b.x0;
            const PIXEL_YC* row = in + static_cast<ptrdiff_t>(y - b.y0) * stride;
            if (step == 3) {
                sim::yc_to_rgb_row(row, d, b.width());
            } else { // alpha left as it is
                sim::colour_rows::yc_to_rgba(sim::colour_rows::best_form(), row, d, b.width());
            }
        }
    } else if (m.depth > 8) {
        host_to_planar<uint16_t>(m, in, stride, b, p);
    } else {
        host_to_planar<uint8_t>(m, in, stride, b, p);
    }
}

void picture_to_host(const PixelMapping& m, const AVFrame* p, PIXEL_YC* out, int stride)
{
    picture_to_host(m, p, Box{0, 0, p->width, p->height}, out, stride);
}

// av_frame_get_buffer needs the format, as well as the width and height the caller set. After
// conversion, alpha comes from alpha_from, because the box conversion writes no planar alpha.
void host_to_picture(const PixelMapping& m, const PIXEL_YC* in, int stride, AVFrame* p,
                     const AVFrame* alpha_from)
{
    if (p->data[0] == nullptr) {
        p->format = m.work;
        const int got = av_frame_get_buffer(p, 0);
        if (got < 0) {
            throw Failure("cannot make a picture: " + av_error(got));
        }
    }
    host_to_picture(m, in, stride, Box{0, 0, p->width, p->height}, p);
    copy_alpha(m, alpha_from, p);
}

bool round_trips(const PixelMapping& m, const AVFrame* p)
{
    // Every 8-bit value is a code, so exact alone decides. Deeper samples must also hold no bits
    // above the depth, because the in tables clamp those and they would come back changed.
    if (m.rgb || m.depth == 8) {
        return m.exact;
    }
    return m.exact && within_depth(p, m.chroma ? 3 : 1, m.shift_x, m.shift_y, m.depth);
}

void copy_through_host_scale(const PixelMapping& m, const AVFrame* from, AVFrame* to)
{
    if (m.rgb || m.depth == 8) { // exact at 8 bits: nothing to map
        if (const int copied = av_frame_copy(to, from); copied < 0) {
            throw Failure("cannot copy a picture: " + av_error(copied));
        }
        return;
    }
    // Planes are mapped sample by sample through the trip tables, with chroma planes at their
    // rounded-up subsampled size. Alpha is then copied as it is.
    const int planes = m.chroma ? 3 : 1;
    for (int i = 0; i < planes; i++) {
        const std::vector<uint16_t>& trip = i == 0 ? m.y_trip : m.c_trip;
        const int pw = i == 0 ? from->width : AV_CEIL_RSHIFT(from->width, m.shift_x);
        const int ph = i == 0 ? from->height : AV_CEIL_RSHIFT(from->height, m.shift_y);
        for (int y = 0; y < ph; y++) {
            const auto* s =
                reinterpret_cast<const uint16_t*>(from->data[i] + y * from->linesize[i]);
            auto* d = reinterpret_cast<uint16_t*>(to->data[i] + y * to->linesize[i]);
            for (int x = 0; x < pw; x++) {
                d[x] = trip[s[x]];
            }
        }
    }
    copy_alpha(m, from, to);
}

} // namespace tools
