/*
 * Muxer owns one output AVFormatContext and expects its calls in this order: construct it, call
 * add_stream for each stream, write_header, mux for every packet, then finish. mux is serialised
 * by mutex_, so encoder threads can share one Muxer. encode_and_mux feeds an encoder and drains
 * every packet it has ready into the Muxer.
 */
#include "tools/video/muxer.h"

#include <cstring>

#include "tools/common/failure.h"

namespace tools {

Muxer::Muxer(const std::string& path, const std::string& name, const AVOutputFormat* format)
    : path_(file_url(path)), name_(name)
{
    quiet_ffmpeg_log();
    // With a null format, FFmpeg guesses the container from the name in path_.
    if (avformat_alloc_output_context2(&output_, format, nullptr, path_.c_str()) < 0) {
        throw Failure("cannot write " + name);
    }
}

Muxer::~Muxer()
{
    // Formats marked AVFMT_NOFILE never get pb opened. avio_closep leaves pb null, so after finish
    // there is nothing left here to close.
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        avio_closep(&output_->pb);
    }
    avformat_free_context(output_);
}

AVStream* Muxer::add_stream()
{
    AVStream* stream = avformat_new_stream(output_, nullptr);
    if (stream == nullptr) {
        throw std::bad_alloc();
    }
    return stream;
}

void Muxer::write_header()
{
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        if (const int opened = avio_open(&output_->pb, path_.c_str(), AVIO_FLAG_WRITE);
            opened < 0) {
            throw Failure("cannot write " + name_ + ": " + av_error(opened));
        }
    }
    AVDictionary* options = nullptr;
    // An image2 path with no frame-number pattern names a single file, so update makes each
    // picture replace it.
    if (std::strcmp(output_->oformat->name, "image2") == 0 &&
        av_filename_number_test(path_.c_str()) == 0) {
        av_dict_set(&options, "update", "1", 0); // one picture into the one file named
    }
    const int written = avformat_write_header(output_, &options);
    av_dict_free(&options);
    if (written < 0) {
        throw Failure("cannot write " + name_ + ": " + av_error(written) +
                      (last_ffmpeg_message().empty() ? "" : " (" + last_ffmpeg_message() + ")"));
    }
}

void Muxer::mux(AVPacket* packet)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // av_interleaved_write_frame takes the packet's reference and leaves the packet blank, so
    // callers can reuse it.
    if (const int written = av_interleaved_write_frame(output_, packet); written < 0) {
        throw Failure("cannot write " + name_ + ": " + av_error(written));
    }
}

void Muxer::finish()
{
    if (const int done = av_write_trailer(output_); done < 0) {
        throw Failure("cannot write " + name_ + ": " + av_error(done));
    }
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        if (avio_closep(&output_->pb) < 0) {
            throw Failure("cannot write " + name_);
        }
    }
}

void encode_and_mux(Muxer& muxer, AVCodecContext* encoder, const AVFrame* frame, AVStream* stream,
                    const std::string& what)
{
    const int sent = avcodec_send_frame(encoder, frame);
    // Flushing an encoder that has already been flushed returns AVERROR_EOF, which is not treated
    // as an error here.
    if (sent < 0 && !(frame == nullptr && sent == AVERROR_EOF)) {
        throw Failure("cannot write " + muxer.name() + ": the encoder refused " + what + " (" +
                      av_error(sent) + ")");
    }
    PacketPtr packet = new_packet();
    for (;;) {
        const int got = avcodec_receive_packet(encoder, packet.get());
        // EAGAIN means the encoder wants more input; AVERROR_EOF means it is fully drained after a
        // flush.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        if (got < 0) {
            throw Failure("cannot write " + muxer.name() + ": the encoder failed (" +
                          av_error(got) + ")");
        }
        // The stream's time base can differ from the encoder's once the header is written, so
        // timestamps are rescaled before muxing.
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        muxer.mux(packet.get());
    }
}

} // namespace tools
