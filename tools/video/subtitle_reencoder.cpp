/*
 * Converts one text subtitle stream into the muxer's default subtitle codec by decoding each
 * packet to an AVSubtitle and encoding it again. open() checks that both codecs are text codecs
 * that this FFmpeg can decode and encode. It opens a decoder from the input stream's parameters,
 * copies the decoder's header into the encoder, opens the encoder in milliseconds and adds an
 * output stream built from it. write() then takes input packets one at a time, moves each
 * subtitle's display start into its pts, encodes it and muxes it in the output stream's time base.
 * Packets that fail to decode or encode are counted, not written.
 */
#include "tools/video/subtitle_reencoder.h"

#include <cstring>

#include "tools/common/failure.h"
#include "tools/video/audio_reencoder.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace tools {
namespace {

// The unit of AVSubtitle's start and end display times, used here also as the encoder's and output
// stream's time base.
constexpr AVRational milliseconds{1, 1000};

// False for bitmap subtitle codecs and for IDs with no descriptor, so open() refuses them.
bool is_text(AVCodecID id)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d != nullptr && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

// Frees the subtitle's rects with avsubtitle_free, then the struct, which write() allocates with
// new.
struct SubtitleDeleter {
    void operator()(AVSubtitle* s) const
    {
        avsubtitle_free(s);
        delete s;
    }
};

} // namespace

std::unique_ptr<SubtitleReencoder> SubtitleReencoder::open(Muxer& muxer, const AVStream* in,
                                                           const std::string& why,
                                                           std::vector<std::string>& notes)
{
    const AVCodecID target = muxer.format()->subtitle_codec;
    const AVCodec* decoding = avcodec_find_decoder(in->codecpar->codec_id);
    const AVCodec* encoding = avcodec_find_encoder(target);
    // Each refusal returns nullptr with no note: no default subtitle codec for the container, a
    // source or target that is not text, or no decoder or encoder in this build.
    if (target == AV_CODEC_ID_NONE || !is_text(in->codecpar->codec_id) || !is_text(target) ||
        decoding == nullptr || encoding == nullptr) {
        return nullptr;
    }
    std::unique_ptr<SubtitleReencoder> r(new SubtitleReencoder(muxer));
    r->decoder_.reset(avcodec_alloc_context3(decoding));
    r->encoder_.reset(avcodec_alloc_context3(encoding));
    if (!r->decoder_ || !r->encoder_) {
        throw std::bad_alloc();
    }
    AVCodecContext* dec = r->decoder_.get();
    // Lets the decoder turn packet timestamps into the subtitle's pts, which write() treats as
    // AV_TIME_BASE units.
    dec->pkt_timebase = in->time_base;
    if (avcodec_parameters_to_context(dec, in->codecpar) < 0 ||
        avcodec_open2(dec, decoding, nullptr) < 0) {
        return nullptr;
    }
    // The styles the decoder found (an ASS header): the encoder writes them into its header.
    AVCodecContext* enc = r->encoder_.get();
    if (dec->subtitle_header != nullptr && dec->subtitle_header_size > 0) {
        // The extra zeroed byte from av_mallocz leaves the copied header NUL-terminated.
        enc->subtitle_header =
            static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(dec->subtitle_header_size) + 1));
        if (enc->subtitle_header == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
        enc->subtitle_header_size = dec->subtitle_header_size;
    }
    enc->time_base = milliseconds;
    enc->width = in->codecpar->width;
    enc->height = in->codecpar->height;
    if (avcodec_open2(enc, encoding, nullptr) < 0) {
        return nullptr;
    }
    // The output stream is added only after both codecs opened, so a refusal leaves no stream
    // behind in the muxer.
    r->out_ = muxer.add_stream();
    if (const int copied = avcodec_parameters_from_context(r->out_->codecpar, enc); copied < 0) {
        throw Failure("cannot write " + muxer.name() + ": " + av_error(copied));
    }
    r->out_->time_base = milliseconds;
    r->out_->disposition = in->disposition;
    av_dict_copy(&r->out_->metadata, in->metadata, 0);
    notes.push_back(stream_name(in) + " is converted to " + avcodec_get_name(target) + ": " + why +
                    "; its text and times are kept, its styles as far as " +
                    avcodec_get_name(target) + " has them, as ffmpeg converts it");
    return r;
}

void SubtitleReencoder::write(const AVPacket* packet)
{
    // A fresh subtitle for each packet; the deleter frees it on every return below.
    std::unique_ptr<AVSubtitle, SubtitleDeleter> subtitle(new AVSubtitle{});
    int got = 0;
    AVPacket* given = const_cast<AVPacket*>(packet); // FFmpeg 5.1 takes it non-const
    // A decode error drops the packet and counts it in undecodable().
    if (avcodec_decode_subtitle2(decoder_.get(), subtitle.get(), &got, given) < 0) {
        undecodable_++;
        return;
    }
    // A subtitle without text (mov_text's empty samples end the one before) is not written, as
    // ffmpeg writes none; the one before ends at its own time.
    if (got == 0 || subtitle->num_rects == 0 || subtitle->pts == AV_NOPTS_VALUE) {
        return;
    }
    // Its times counted from its start, as the encoder takes them.
    subtitle->pts += av_rescale_q(subtitle->start_display_time, milliseconds, time_base_q);
    subtitle->end_display_time -= subtitle->start_display_time;
    subtitle->start_display_time = 0;
    // A 1 MiB scratch buffer; an encoder result of zero or less counts as a failure.
    std::vector<uint8_t> bytes(1 << 20);
    const int size = avcodec_encode_subtitle(encoder_.get(), bytes.data(),
                                             static_cast<int>(bytes.size()), subtitle.get());
    if (size <= 0) {
        undecodable_++;
        return;
    }
    PacketPtr out = new_packet();
    if (av_new_packet(out.get(), size) < 0) {
        throw std::bad_alloc();
    }
    std::memcpy(out->data, bytes.data(), static_cast<size_t>(size));
    // Both rescales go to the output stream's time base; dts equals pts because subtitles are
    // never reordered.
    out->pts = av_rescale_q(subtitle->pts, time_base_q, out_->time_base);
    out->dts = out->pts;
    // The relative end display time, in milliseconds, becomes the packet's duration.
    out->duration = av_rescale_q(subtitle->end_display_time, milliseconds, out_->time_base);
    out->stream_index = out_->index;
    muxer_.mux(out.get());
}

} // namespace tools
