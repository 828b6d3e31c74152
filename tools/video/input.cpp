/*
 * Opening a video for decoding is split into separate steps that callers combine. pick_stream
 * chooses the stream, open_decoder builds and opens its decoder, and numbering_rate fixes the rate
 * frames are numbered at. stream_duration, alone_in_container and scan_packets give the stream's
 * length from its fields and tags, or else from one pass over its packets. Messages meant for the
 * user are appended to the caller's notes.
 */
#include "tools/video/input.h"

#include <algorithm>
#include <cstring>

#include "tools/common/failure.h"
#include "tools/video/decoded_pictures.h"

extern "C" {
#include <libavutil/parseutils.h>
}

namespace tools {

int pick_stream(AVFormatContext* input, int requested, const std::string& path,
                std::vector<std::string>& notes)
{
    if (requested >= 0) {
        if (requested >= static_cast<int>(input->nb_streams)) {
            throw Failure(path + " has no stream " + std::to_string(requested) + " (it has " +
                          std::to_string(input->nb_streams) + ")");
        }
        const AVCodecParameters* p = input->streams[requested]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO) {
            const char* type = av_get_media_type_string(p->codec_type);
            throw Failure("stream " + std::to_string(requested) + " of " + path +
                          " is not video (it is " + (type ? type : "unknown") + ")");
        }
        return requested;
    }
    int best = -1, videos = 0;
    long long best_score = -1;
    for (unsigned i = 0; i < input->nb_streams; i++) {
        const AVStream* st = input->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
            continue;
        }
        // Area plus a bonus for the default stream that outweighs most sizes: a default 1280x720
        // scores 921600 + 5000000 = 5921600 and beats a non-default 1920x1080 at 2073600.
        long long score = static_cast<long long>(st->codecpar->width) * st->codecpar->height +
                          5000000LL * ((st->disposition & AV_DISPOSITION_DEFAULT) != 0);
        // Cover art scores only 1 and is left out of videos, so it is picked only when nothing
        // larger is there. The strict > below keeps the lowest index on ties.
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            score = 1;
        } else {
            videos++;
        }
        if (score > best_score) {
            best_score = score;
            best = static_cast<int>(i);
        }
    }
    if (best < 0) {
        throw Failure(path + " has no video stream");
    }
    // The note appears only when there was a choice among several videos that are not cover art.
    if (videos > 1) {
        const AVCodecParameters* p = input->streams[best]->codecpar;
        notes.push_back("using video stream " + std::to_string(best) + " (" +
                        std::to_string(p->width) + "x" + std::to_string(p->height) + ") of " +
                        std::to_string(videos) + "; --stream N chooses another");
    }
    return best;
}

namespace {

// The decoder for the stream: FFmpeg's own, but for VP8 and VP9 with an alpha channel (Matroska's
// alpha_mode), whose alpha only libvpx's decoders read (FFmpeg's own give opaque pictures).
const AVCodec* find_decoder(const AVStream* stream)
{
    const AVDictionaryEntry* alpha = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    const AVCodecID id = stream->codecpar->codec_id;
    // Any alpha_mode value other than "0" counts as alpha. When the build lacks the libvpx
    // decoder, FFmpeg's own decoder is used instead.
    if (alpha != nullptr && std::strcmp(alpha->value, "0") != 0 &&
        (id == AV_CODEC_ID_VP8 || id == AV_CODEC_ID_VP9)) {
        if (const AVCodec* libvpx =
                avcodec_find_decoder_by_name(id == AV_CODEC_ID_VP8 ? "libvpx" : "libvpx-vp9")) {
            return libvpx;
        }
    }
    return avcodec_find_decoder(id);
}

} // namespace

CodecPtr open_decoder(const AVStream* stream, const std::string& path, int threads,
                      std::shared_ptr<void>* pictures)
{
    const AVCodec* codec = find_decoder(stream);
    if (codec == nullptr) {
        throw Failure("cannot read video " + path + ": no decoder for its " +
                      avcodec_get_name(stream->codecpar->codec_id) + " video");
    }
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        throw std::bad_alloc();
    }
    if (const int copied = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
        copied < 0) {
        throw Failure("cannot read video " + path + ": " + av_error(copied));
    }
    // A negative thread count becomes 0, which FFmpeg takes as choosing the count itself.
    decoder->thread_count = std::max(threads, 0);
    // Tells the decoder the unit of the packets' timestamps, which is the stream's time base.
    decoder->pkt_timebase = stream->time_base;
    // The pool is set up on the context before avcodec_open2, while the context is still unopened.
    if (pictures != nullptr) {
        *pictures = pool_decoded_pictures(decoder.get());
    }
    if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
        throw Failure("cannot read video " + path + ": " + av_error(opened));
    }
    return decoder;
}

AVRational numbering_rate(AVFormatContext* input, AVStream* stream, const ReadOptions& options,
                          std::vector<std::string>& notes)
{
    AVRational rate{options.rate_num, options.rate_den};
    if (rate.num <= 0 || rate.den <= 0) {
        rate = av_guess_frame_rate(input, stream, nullptr);
        // A guess above 1000 frames per second is treated as no rate at all.
        if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000) {
            rate = {25, 1};
            notes.push_back("the video states no frame rate: numbered at 25 frames per second "
                            "(--rate R sets another)");
        }
    }
    // The rate is reduced within int range, so 60000/2002 becomes 30000/1001 and 50/2 becomes
    // 25/1.
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT32_MAX);
    return rate;
}

namespace {

// "01:02:03.040000000" as AV_TIME_BASE units; AV_NOPTS_VALUE when it is not such a time.
int64_t parse_duration_tag(const char* text)
{
    int64_t parsed = 0;
    // With its duration flag set, av_parse_time reads the text as a length in microseconds. A zero
    // or negative length counts as none.
    if (text == nullptr || av_parse_time(&parsed, text, 1) < 0 || parsed <= 0) {
        return AV_NOPTS_VALUE;
    }
    return parsed;
}

} // namespace

bool alone_in_container(const AVFormatContext* input, const AVStream* stream)
{
    for (unsigned i = 0; i < input->nb_streams; i++) {
        const AVStream* other = input->streams[i];
        // Every stream other than this one counts, unless it is cover art or an attachment.
        if (other != stream && !(other->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            other->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT) {
            return false;
        }
    }
    return true;
}

int64_t stream_duration(const AVStream* stream)
{
    if (stream->duration > 0) {
        return stream->duration;
    }
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
    const int64_t tagged = parse_duration_tag(tag ? tag->value : nullptr);
    if (tagged == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    // The tag's microseconds are converted to the stream's unit. For example, "00:00:10.000000000"
    // is 10000000 µs, which is 10000 in a 1/1000 time base; with a start_time of 500 and no
    // statistics tag, the length becomes 9500.
    int64_t length = av_rescale_q(tagged, time_base_q, stream->time_base);
    // FFmpeg's Matroska muxer tags the end of the stream's last packet, counted from the file's
    // zero: a stream that starts later (video after the audio's priming) lasts that much less.
    // mkvmerge's statistics tags (marked by _STATISTICS_WRITING_APP) give the length itself.
    if (av_dict_get(stream->metadata, "_STATISTICS_WRITING_APP", nullptr, 0) == nullptr &&
        stream->start_time != AV_NOPTS_VALUE) {
        length -= stream->start_time;
    }
    return length > 0 ? length : AV_NOPTS_VALUE;
}

PacketScan scan_packets(const std::string& path, int stream)
{
    // path is opened afresh and every packet of every stream is read from the start. A read error
    // ends the scan just as the end of the file does.
    InputPtr input = open_input(path);
    PacketPtr p = new_packet();
    PacketScan scan;
    while (av_read_frame(input.get(), p.get()) >= 0) {
        // Packets an edit list cuts (a stream-copied cut) give no picture.
        if (p->stream_index == stream && !(p->flags & AV_PKT_FLAG_DISCARD)) {
            // Empty packets add nothing to count, but they still move end when they carry a pts.
            scan.count += p->size > 0;
            if (p->pts != AV_NOPTS_VALUE) {
                // A negative duration counts as 0, so end is at least the latest pts.
                scan.end = std::max(scan.end, p->pts + std::max<int64_t>(p->duration, 0));
            }
        }
        // Each packet is unreferenced before the next read reuses it.
        av_packet_unref(p.get());
    }
    return scan;
}

} // namespace tools
