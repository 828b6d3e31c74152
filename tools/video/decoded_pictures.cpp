#include "tools/video/decoded_pictures.h"

#include <map>
#include <mutex>

#include "tools/video/picture_memory.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace tools {
namespace {

// Planes start 64-byte aligned, each followed by the slack FFmpeg's own allocator leaves for
// decoders that write a little past a plane's end.
constexpr size_t plane_align = 64;
constexpr size_t plane_slack = 16 + plane_align - 1;

size_t aligned(size_t n) { return (n + plane_align - 1) / plane_align * plane_align; }

// The pools, one per block size, while a handle lives. FFmpeg's frame threads call the decoder's
// get_buffer2 on copies of its context, so the pools are the process's, not a context's.
std::mutex pools_mutex;
std::map<size_t, AVBufferPool*> pools;
int handles = 0;

AVBufferPool* pool_of(size_t size)
{
    const std::lock_guard<std::mutex> lock(pools_mutex);
    AVBufferPool*& pool = pools[size];
    if (pool == nullptr) {
        pool = new_picture_pool(size);
    }
    return pool;
}

void handle_gone()
{
    const std::lock_guard<std::mutex> lock(pools_mutex);
    if (--handles > 0) {
        return;
    }
    for (auto& [size, pool] : pools) {
        av_buffer_pool_uninit(&pool);
    }
    pools.clear();
}

bool pooled(const AVCodecContext* c, const AVFrame* frame)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    constexpr uint64_t elsewhere =
        AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM;
    return c->codec_type == AVMEDIA_TYPE_VIDEO && c->codec != nullptr &&
           (c->codec->capabilities & AV_CODEC_CAP_DR1) && c->hw_frames_ctx == nullptr &&
           d != nullptr && !(d->flags & elsewhere) && frame->width > 0 && frame->height > 0;
}

// A picture laid out as avcodec_default_get_buffer2 lays it out (the decoder's aligned size,
// each line a multiple of the decoder's alignment), its planes in one block of a pool.
int pooled_picture(AVCodecContext* c, AVFrame* frame, int flags)
{
    if (!pooled(c, frame)) {
        return avcodec_default_get_buffer2(c, frame, flags);
    }
    const auto format = static_cast<AVPixelFormat>(frame->format);
    int w = frame->width, h = frame->height;
    int line_align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(c, &w, &h, line_align);
    int linesize[4] = {};
    for (;;) {
        if (av_image_fill_linesizes(linesize, format, w) < 0) {
            return avcodec_default_get_buffer2(c, frame, flags);
        }
        bool unaligned = false;
        for (int i = 0; i < 4; i++) {
            unaligned = unaligned || (line_align[i] > 0 && linesize[i] % line_align[i] != 0);
        }
        if (!unaligned) {
            break;
        }
        w += w & ~(w - 1);
    }
    const ptrdiff_t lines[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, h, lines) < 0) {
        return avcodec_default_get_buffer2(c, frame, flags);
    }
    size_t total = plane_align; // room to align the first plane (small blocks are the heap's)
    for (const size_t size : sizes) {
        total += size > 0 ? aligned(size + plane_slack) : 0;
    }
    AVBufferPool* pool = pool_of(total);
    AVBufferRef* block = pool != nullptr ? av_buffer_pool_get(pool) : nullptr;
    if (block == nullptr) {
        return avcodec_default_get_buffer2(c, frame, flags);
    }
    frame->buf[0] = block;
    uint8_t* at =
        block->data +
        (plane_align - reinterpret_cast<uintptr_t>(block->data) % plane_align) % plane_align;
    for (int i = 0; i < 4; i++) {
        frame->data[i] = sizes[i] > 0 ? at : nullptr;
        frame->linesize[i] = sizes[i] > 0 ? linesize[i] : 0;
        at += sizes[i] > 0 ? aligned(sizes[i] + plane_slack) : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

} // namespace

std::shared_ptr<void> pool_decoded_pictures(AVCodecContext* decoder)
{
    {
        const std::lock_guard<std::mutex> lock(pools_mutex);
        handles++;
    }
    decoder->get_buffer2 = pooled_picture;
    return {nullptr, [](void*) { handle_gone(); }};
}

} // namespace tools
