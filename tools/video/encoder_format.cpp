#include "tools/video/encoder_format.h"

#include <algorithm>
#include <cstring>

#include "tools/common/failure.h"

namespace tools {
namespace {

bool offers(const AVPixelFormat* list, AVPixelFormat format)
{
    if (list == nullptr) {
        return true;
    }
    for (; *list != AV_PIX_FMT_NONE; list++) {
        if (*list == format) {
            return true;
        }
    }
    return false;
}

// The same layout as format with other subsampling and depth: yuv420p10le from yuv444p10le.
AVPixelFormat planar_like(AVPixelFormat format, int shift_x, int shift_y, int depth)
{
    const AVPixFmtDescriptor* want = av_pix_fmt_desc_get(format);
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d != nullptr;
         d = av_pix_fmt_desc_next(d)) {
        if ((d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                         AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER |
                         AV_PIX_FMT_FLAG_ALPHA)) ||
            !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components != 3 ||
            d->log2_chroma_w != shift_x || d->log2_chroma_h != shift_y ||
            d->comp[0].depth != depth || d->comp[1].plane != 1 || d->comp[2].plane != 2 ||
            ((d->flags ^ (want ? want->flags : 0)) & AV_PIX_FMT_FLAG_BE) ||
            std::strncmp(d->name, "yuvj", 4) == 0) {
            continue;
        }
        return av_pix_fmt_desc_get_id(d);
    }
    return AV_PIX_FMT_NONE;
}

// Encoders whose lossy output players expect in 4:2:0.
bool players_expect_420(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_THEORA:
    case AV_CODEC_ID_H263:
        return true;
    default:
        return false;
    }
}

// 4:2:0 at the pictures' depth, or the deepest below it the encoder takes, when the encoder is
// one players expect it from.
AVPixelFormat players_format(const AVCodec* encoder, int depth, int width, int height,
                             std::vector<std::string>& notes)
{
    const bool odd = (width % 2) != 0 || (height % 2) != 0;
    const bool odd_needs_444 =
        odd && (encoder->id == AV_CODEC_ID_H264 || encoder->id == AV_CODEC_ID_HEVC);
    const int s = odd_needs_444 ? 0 : 1;
    for (int d = depth; d >= 8; d--) { // the deepest the encoder takes (libx264: 10 of 12)
        const AVPixelFormat f = planar_like(AV_PIX_FMT_YUV420P, s, s, d);
        if (f != AV_PIX_FMT_NONE && offers(encoder->pix_fmts, f)) {
            if (odd_needs_444) {
                notes.push_back("the frame size " + std::to_string(width) + "x" +
                                std::to_string(height) + " is odd, which " + encoder->name +
                                " takes only in 4:4:4: encoded so (some players cannot play "
                                "4:4:4)");
            }
            return f;
        }
    }
    return AV_PIX_FMT_NONE;
}

// The format of the list with the same layout as format and an alpha plane (yuva420p for
// yuv420p); AV_PIX_FMT_NONE when the list has none.
AVPixelFormat alpha_like(AVPixelFormat format, const AVPixelFormat* list)
{
    const AVPixFmtDescriptor* want = av_pix_fmt_desc_get(format);
    for (; want != nullptr && list != nullptr && *list != AV_PIX_FMT_NONE; list++) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*list);
        if (d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) &&
            !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components == want->nb_components + 1 &&
            d->log2_chroma_w == want->log2_chroma_w && d->log2_chroma_h == want->log2_chroma_h &&
            d->comp[0].depth == want->comp[0].depth) {
            return *list;
        }
    }
    return AV_PIX_FMT_NONE;
}

// For pictures with alpha: the format of the list with the layout of chosen and an alpha plane,
// at the deepest depth from chosen's down to 8 that has one (libvpx-vp9 keeps alpha at 8 bits
// only: yuva420p, as ffmpeg encodes it); AV_PIX_FMT_NONE when none has.
AVPixelFormat alpha_twin(AVPixelFormat chosen, const AVPixelFormat* list)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(chosen);
    for (int depth = d->comp[0].depth; depth >= 8; depth--) {
        const AVPixelFormat f = planar_like(chosen, d->log2_chroma_w, d->log2_chroma_h, depth);
        if (const AVPixelFormat with_alpha = alpha_like(f, list); with_alpha != AV_PIX_FMT_NONE) {
            return with_alpha;
        }
    }
    return AV_PIX_FMT_NONE;
}

// "8-bit pictures encoded at 3-3-2 bits: why": what is lost of the samples' depth, when
// anything.
std::string depth_note(int depth, const AVPixFmtDescriptor* d, const std::string& why)
{
    int least = d->comp[0].depth, most = d->comp[0].depth;
    const int colours = std::min<int>(d->nb_components, 3);
    for (int i = 1; i < colours; i++) {
        least = std::min<int>(least, d->comp[i].depth);
        most = std::max<int>(most, d->comp[i].depth);
    }
    if (most >= depth && least >= depth) {
        return "";
    }
    std::string bits = std::to_string(d->comp[0].depth);
    if (least != most) {
        bits.clear();
        for (int i = 0; i < colours; i++) { // in the order red, green, blue
            bits += (i ? "-" : "") + std::to_string(d->comp[i].depth);
        }
        bits += " bits (red-green-blue: " +
                std::to_string(1 << (d->comp[0].depth + d->comp[1].depth + d->comp[2].depth)) +
                " colours, " + d->name + ")";
    } else {
        bits += " bits";
    }
    return std::to_string(depth) + "-bit pictures encoded at " + bits + ": " + why;
}

// The JPEG encoders' own form of a YCbCr format: its full-range yuvj twin, when the encoder lists
// the twin before the format (MJPEG, which refuses video-range samples but for unofficial
// streams; libx264 lists yuvj formats after the plain ones): the format as ffmpeg gives it.
AVPixelFormat full_range_twin(AVPixelFormat format, const AVPixelFormat* list)
{
    const char* name = av_get_pix_fmt_name(format);
    if (name == nullptr || list == nullptr || std::strncmp(name, "yuv", 3) != 0 ||
        std::strncmp(name, "yuvj", 4) == 0) {
        return format;
    }
    const AVPixelFormat twin = av_get_pix_fmt((std::string("yuvj") + (name + 3)).c_str());
    for (; *list != AV_PIX_FMT_NONE && twin != AV_PIX_FMT_NONE; list++) {
        if (*list == format || *list == twin) {
            return *list;
        }
    }
    return format;
}

} // namespace

AVPixelFormat choose_pixel_format(const AVCodec* encoder, const AVOutputFormat* format,
                                  const PictureFormat& m, bool lossless, int width, int height,
                                  std::vector<std::string>& notes)
{
    const AVPixelFormat* list = encoder->pix_fmts;
    const int depth = m.rgb ? 8 : m.depth;
    AVPixelFormat chosen = AV_PIX_FMT_NONE;
    std::string why_shallower = std::string(encoder->name) + " takes no deeper samples";
    if (!lossless && players_expect_420(encoder->id)) {
        chosen = players_format(encoder, depth, width, height, notes);
        if (m.alpha && chosen != AV_PIX_FMT_NONE) {
            // VP9 keeps an alpha plane beside its 4:2:0 pictures, as ffmpeg encodes it: the
            // alpha is kept before the depth, as ffmpeg keeps it.
            if (const AVPixelFormat with_alpha = alpha_twin(chosen, list);
                with_alpha != AV_PIX_FMT_NONE) {
                const AVPixFmtDescriptor* a = av_pix_fmt_desc_get(with_alpha);
                if (a->comp[0].depth < av_pix_fmt_desc_get(chosen)->comp[0].depth) {
                    why_shallower = std::string(encoder->name) +
                                    " keeps the alpha channel only at " +
                                    std::to_string(a->comp[0].depth) + " bits (" + a->name +
                                    "), as ffmpeg encodes it";
                }
                chosen = with_alpha;
            }
        }
    }
    if (chosen == AV_PIX_FMT_NONE && std::strcmp(format->name, "yuv4mpegpipe") == 0 && m.rgb) {
        chosen = AV_PIX_FMT_YUV444P;
    }
    if (chosen == AV_PIX_FMT_NONE) {
        chosen = offers(list, m.format)
                     ? m.format
                     : avcodec_find_best_pix_fmt_of_list(list, m.format, m.alpha, nullptr);
    }
    chosen = full_range_twin(chosen, list);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(chosen);
    if (d == nullptr) {
        throw Failure(std::string("the encoder ") + encoder->name + " takes no usable pictures");
    }
    if (const std::string lost = depth_note(depth, d, why_shallower); !lost.empty()) {
        notes.push_back(lost);
    }
    if (m.alpha && !(d->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        notes.push_back(std::string("the alpha channel is left out: ") + encoder->name +
                        " encodes the pictures as " + d->name +
                        ", which has none (every pixel is opaque)");
    }
    return chosen;
}

bool is_full_range_format(AVPixelFormat format)
{
    const char* name = av_get_pix_fmt_name(format);
    return name != nullptr && std::strncmp(name, "yuvj", 4) == 0;
}

bool is_rgb(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

int sws_colorspace(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

} // namespace tools
