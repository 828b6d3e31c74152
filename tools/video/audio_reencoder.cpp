/*
 * Re-encodes one input audio stream into the muxer's default audio codec. open() sets up the
 * stages in a fixed order: the decoder, then the encoder, which copies the decoder's layout and
 * rate, then the conversion graph, which reads both contexts. The output stream is added only once
 * all three are ready, so a stream that is left out adds nothing to the muxer. write() sends each
 * packet through decode() into the graph's abuffer, and filter_and_encode() pulls converted frames
 * from the sink, restamps them and hands them to encode_and_mux. A null packet drains all three
 * stages in that order.
 */
#include "tools/video/audio_reencoder.h"

#include <cstdlib>

#include "tools/common/failure.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

namespace tools {
namespace {

// The rate of those the encoder takes nearest to rate.
int nearest_sample_rate(const AVCodec* encoder, int rate)
{
    // An encoder that lists no rates takes any rate, so the input's rate is kept.
    if (encoder->supported_samplerates == nullptr) {
        return rate;
    }
    // The list ends at 0, and the search starts from its first rate. With 48000, 44100 and 32000
    // listed and an input of 22050, the distances are 25950, 22050 and 9950, so the result is
    // 32000. Because the test is strict, a tie keeps the earlier rate.
    int best = encoder->supported_samplerates[0];
    for (const int* r = encoder->supported_samplerates; *r != 0; r++) {
        if (std::abs(*r - rate) < std::abs(best - rate)) {
            best = *r;
        }
    }
    return best;
}

// The layout's name, such as "stereo", as abuffer and aformat take it in their argument strings.
std::string layout_name(const AVChannelLayout& layout)
{
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    return text;
}

} // namespace

std::string stream_name(const AVStream* st)
{
    // av_get_media_type_string gives null for a type it has no name for, and that type is then
    // called "data".
    const char* type = av_get_media_type_string(st->codecpar->codec_type);
    return std::string(type ? type : "data") + " stream " + std::to_string(st->index) + " (" +
           avcodec_get_name(st->codecpar->codec_id) + ")";
}

std::unique_ptr<AudioReencoder> AudioReencoder::open(Muxer& muxer, const AVStream* in,
                                                     const std::string& why,
                                                     std::vector<std::string>& notes)
{
    const char* container = muxer.format()->name;
    const AVCodec* encoder = avcodec_find_encoder(muxer.format()->audio_codec);
    // The object exists before the checks so that each stage can fill its members; on every
    // nullptr return it is destroyed along with whatever it opened.
    std::unique_ptr<AudioReencoder> r(new AudioReencoder(muxer, in));
    // The decoder is looked up here as well, so that a stream with no decoder gets the "cannot be
    // re-encoded" note rather than a decoding failure.
    if (encoder == nullptr || avcodec_find_decoder(in->codecpar->codec_id) == nullptr) {
        notes.push_back(stream_name(in) + " is left out: " + container +
                        " files cannot hold it and it cannot be re-encoded");
        return nullptr;
    }
    if (!r->open_decoder()) {
        notes.push_back(stream_name(in) + " is left out: it does not decode");
        return nullptr;
    }
    if (!r->open_encoder(encoder)) {
        notes.push_back(stream_name(in) + " is left out: " + encoder->name + " cannot encode it");
        return nullptr;
    }
    if (!r->build_graph()) {
        notes.push_back(stream_name(in) + " is left out: it cannot be converted");
        return nullptr;
    }
    // From here on the muxer holds the new stream, so a failure throws instead of leaving the
    // stream out.
    r->out_ = muxer.add_stream();
    if (const int copied = avcodec_parameters_from_context(r->out_->codecpar, r->encoder_.get());
        copied < 0) {
        throw Failure("cannot write " + muxer.name() + ": " + av_error(copied));
    }
    r->out_->time_base = r->encoder_->time_base;
    r->out_->disposition = in->disposition;
    av_dict_copy(&r->out_->metadata, in->metadata, 0);
    notes.push_back(stream_name(in) + " is re-encoded as " + encoder->name + ": " + why);
    return r;
}

bool AudioReencoder::open_decoder()
{
    const AVCodec* codec = avcodec_find_decoder(in_->codecpar->codec_id);
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) {
        throw std::bad_alloc();
    }
    // With the packets' time base set, the decoder's best_effort_timestamp comes out in the input
    // stream's time base, which is the time_base that build_graph gives abuffer.
    decoder_->pkt_timebase = in_->time_base;
    return avcodec_parameters_to_context(decoder_.get(), in_->codecpar) >= 0 &&
           avcodec_open2(decoder_.get(), codec, nullptr) >= 0;
}

// The encoder at the input's channel layout, the sample rate it takes nearest to the input's
// and its first sample format.
bool AudioReencoder::open_encoder(const AVCodec* encoder)
{
    const AVCodecContext* dec = decoder_.get();
    encoder_.reset(avcodec_alloc_context3(encoder));
    if (!encoder_) {
        throw std::bad_alloc();
    }
    AVCodecContext* e = encoder_.get();
    e->sample_rate = nearest_sample_rate(encoder, dec->sample_rate);
    if (av_channel_layout_copy(&e->ch_layout, &dec->ch_layout) < 0) {
        return false;
    }
    // A layout that gives only a channel count is replaced by FFmpeg's default layout for that
    // many channels, so that the encoder and aformat get a named layout.
    if (e->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&e->ch_layout, dec->ch_layout.nb_channels);
    }
    // When the encoder lists no sample formats, the decoder's format is used.
    e->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : dec->sample_fmt;
    // One tick per sample, so a timestamp counts samples; filter_and_encode depends on this.
    e->time_base = {1, e->sample_rate};
    // Containers that keep codec headers in the stream's parameters need the encoder to put them
    // there instead of in the packets.
    if (muxer_.format()->flags & AVFMT_GLOBALHEADER) {
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return avcodec_open2(e, encoder, nullptr) >= 0;
}

// abuffer -> aformat (the encoder's sample format, rate and layout) -> abuffersink, which
// hands out frames of the encoder's size when it needs a fixed one.
bool AudioReencoder::build_graph()
{
    const AVCodecContext* dec = decoder_.get();
    const AVCodecContext* enc = encoder_.get();
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) {
        throw std::bad_alloc();
    }
    const std::string source_args = "time_base=" + std::to_string(in_->time_base.num) + "/" +
                                    std::to_string(in_->time_base.den) +
                                    ":sample_rate=" + std::to_string(dec->sample_rate) +
                                    ":sample_fmt=" + av_get_sample_fmt_name(dec->sample_fmt) +
                                    ":channel_layout=" + layout_name(dec->ch_layout);
    const std::string format_args = std::string("sample_fmts=") +
                                    av_get_sample_fmt_name(enc->sample_fmt) +
                                    ":sample_rates=" + std::to_string(enc->sample_rate) +
                                    ":channel_layouts=" + layout_name(enc->ch_layout);
    AVFilterContext* convert = nullptr;
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in",
                                     source_args.c_str(), nullptr, graph_.get()) < 0 ||
        avfilter_graph_create_filter(&convert, avfilter_get_by_name("aformat"), "format",
                                     format_args.c_str(), nullptr, graph_.get()) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                     nullptr, graph_.get()) < 0 ||
        avfilter_link(source_, 0, convert, 0) < 0 || avfilter_link(convert, 0, sink_, 0) < 0 ||
        avfilter_graph_config(graph_.get(), nullptr) < 0) {
        return false;
    }
    // An encoder with a fixed frame size gets from the sink frames of exactly that many samples;
    // the last frame may be shorter.
    if (enc->frame_size > 0 && !(enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        av_buffersink_set_frame_size(sink_, enc->frame_size);
    }
    return true;
}

void AudioReencoder::write(const AVPacket* packet)
{
    // The decoder's frames go into the graph before the graph is drained. With nullptr, decode()
    // ends the graph, filter_and_encode() takes its last frames, and only then is the encoder
    // flushed with a null frame.
    decode(packet);
    filter_and_encode();
    if (packet == nullptr) {
        encode_and_mux(muxer_, encoder_.get(), nullptr, out_, "the end of " + stream_name(in_));
    }
}

// Decodes packet (nullptr: the end) into the graph. A packet that does not decode is damaged
// audio: left out and counted.
void AudioReencoder::decode(const AVPacket* packet)
{
    const int sent = avcodec_send_packet(decoder_.get(), packet);
    // AVERROR_EOF means the decoder had already been flushed. Any other send error counts the
    // packet as damaged, and the loop below still collects frames that were decoded earlier.
    if (sent < 0 && sent != AVERROR_EOF) {
        undecodable_++;
    }
    for (;;) {
        const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (got == AVERROR(EAGAIN)) {
            return;
        }
        if (got == AVERROR_EOF) {
            // The decoder's end reaches the graph as a null frame, which flushes abuffer.
            if (av_buffersrc_add_frame(source_, nullptr) < 0) {
                throw Failure("cannot write " + muxer_.name() + ": cannot convert the audio");
            }
            return;
        }
        if (got < 0) {
            undecodable_++;
            return;
        }
        // best_effort_timestamp stands in for a pts the packet did not carry.
        frame_->pts = frame_->best_effort_timestamp;
        const int added = av_buffersrc_add_frame(source_, frame_.get());
        // frame_ is reused for every frame, so it is left empty after each one.
        av_frame_unref(frame_.get());
        if (added < 0) {
            throw Failure("cannot write " + muxer_.name() + ": cannot convert the audio (" +
                          av_error(added) + ")");
        }
    }
}

// Every frame the graph has ready, stamped by the samples before it, into the encoder.
void AudioReencoder::filter_and_encode()
{
    for (;;) {
        const int pulled = av_buffersink_get_frame(sink_, frame_.get());
        // EAGAIN means the graph needs more input; EOF means it has been flushed and emptied.
        if (pulled == AVERROR(EAGAIN) || pulled == AVERROR_EOF) {
            return;
        }
        if (pulled < 0) {
            throw Failure("cannot write " + muxer_.name() + ": cannot convert the audio (" +
                          av_error(pulled) + ")");
        }
        // Only the first frame's timestamp is used, rescaled from the sink's time base to the
        // encoder's (or 0 when it has none). After that each frame starts where the one before it
        // ended: with frames of 1024 samples starting at 0, the timestamps run 0, 1024, 2048. Gaps
        // or jitter in the input's timestamps therefore do not reach the output.
        if (next_pts_ == AV_NOPTS_VALUE) {
            next_pts_ = frame_->pts == AV_NOPTS_VALUE
                            ? 0
                            : av_rescale_q(frame_->pts, av_buffersink_get_time_base(sink_),
                                           encoder_->time_base);
        }
        frame_->pts = next_pts_;
        next_pts_ += frame_->nb_samples;
        encode_and_mux(muxer_, encoder_.get(), frame_.get(), out_,
                       "the audio of " + stream_name(in_));
        av_frame_unref(frame_.get());
    }
}

} // namespace tools
