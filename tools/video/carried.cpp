#include "tools/video/carried.h"

#include <cstring>

#include "tools/common/failure.h"

namespace tools {
namespace {

bool is_matroska(const AVOutputFormat* format)
{
    return std::strcmp(format->name, "matroska") == 0;
}

// Whether FFmpeg's RIFF (AVI and WAV) tables name the codec: Matroska holds those through its
// compatibility codec ids.
bool has_riff_tag(AVCodecID id, AVMediaType type)
{
    const AVCodecTag* const tables[] = {type == AVMEDIA_TYPE_VIDEO ? avformat_get_riff_video_tags()
                                                                   : avformat_get_riff_audio_tags(),
                                        nullptr};
    unsigned tag = 0;
    return av_codec_get_tag2(tables, id, &tag) != 0;
}

bool carries_codec(const AVOutputFormat* format, AVCodecID id, AVMediaType type)
{
    if (type == AVMEDIA_TYPE_ATTACHMENT) {
        // Fonts and other files: of this FFmpeg's containers only Matroska holds them.
        return is_matroska(format);
    }
    const int q = avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL);
    if (q == 1) {
        return true;
    }
    if (q == 0) {
        // Matroska names fewer codecs than it holds: the others go in as ffmpeg writes them.
        return is_matroska(format) && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) &&
               has_riff_tag(id, type);
    }
    // The format cannot tell: a format without a default codec of that kind holds none.
    switch (type) {
    case AVMEDIA_TYPE_AUDIO:
        return format->audio_codec != AV_CODEC_ID_NONE;
    case AVMEDIA_TYPE_SUBTITLE:
        return format->subtitle_codec != AV_CODEC_ID_NONE;
    case AVMEDIA_TYPE_VIDEO:
        return std::strcmp(format->name, "yuv4mpegpipe") != 0 &&
               std::strcmp(format->name, "image2") != 0;
    default:
        return false;
    }
}

// Codecs a container holds that many players refuse in it: ffmpeg's defaults re-encode them.
bool players_refuse(const AVOutputFormat* format, AVCodecID id)
{
    const std::string name = format->name;
    if (name == "mp4") {
        return id == AV_CODEC_ID_VORBIS || id == AV_CODEC_ID_OPUS;
    }
    if (name == "avi") {
        return id == AV_CODEC_ID_FLAC;
    }
    return false;
}

// Whether the muxer writes a header for the stream copied as it is, at normal compliance: some
// codecs a container names it holds only experimentally (FLAC in MP4 and MOV), and some
// containers name no codecs at all (MPEG-PS). The streams the output has so far come first in
// the trial, as in the output (MXF takes no file without its video stream first).
bool muxer_takes(const Muxer& muxer, const AVStream* in)
{
    AVFormatContext* trial = nullptr;
    if (avformat_alloc_output_context2(&trial, muxer.format(), nullptr, nullptr) < 0) {
        return false;
    }
    bool ready = true;
    for (unsigned i = 0; i < muxer.context()->nb_streams && ready; i++) {
        const AVStream* before = muxer.context()->streams[i];
        AVStream* copy = avformat_new_stream(trial, nullptr);
        ready = copy != nullptr && avcodec_parameters_copy(copy->codecpar, before->codecpar) >= 0;
        if (ready) {
            copy->time_base = before->time_base;
            copy->avg_frame_rate = before->avg_frame_rate;
        }
    }
    bool takes = false;
    AVStream* out = ready ? avformat_new_stream(trial, nullptr) : nullptr;
    if (out != nullptr && avcodec_parameters_copy(out->codecpar, in->codecpar) >= 0 &&
        avio_open_dyn_buf(&trial->pb) >= 0) {
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        takes = avformat_write_header(trial, nullptr) >= 0;
        if (takes) {
            av_write_trailer(trial); // frees what the muxer holds
        }
        uint8_t* bytes = nullptr;
        avio_close_dyn_buf(trial->pb, &bytes);
        av_free(bytes);
        trial->pb = nullptr;
    }
    avformat_free_context(trial);
    return takes;
}

bool is_timecode_track(const AVStream* in)
{
    return in->codecpar->codec_type == AVMEDIA_TYPE_DATA &&
           in->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd');
}

// What becomes of a QuickTime timecode track, whose timecode the video stream's "timecode" tag
// carries into the output: MOV and MP4 write the track again from it, other containers keep
// the tag alone.
std::string timecode_note(const AVOutputFormat* format, const AVStream* in)
{
    const AVDictionaryEntry* tag = av_dict_get(in->metadata, "timecode", nullptr, 0);
    const std::string name = "data stream " + std::to_string(in->index) + " (timecode track" +
                             (tag ? std::string(", ") + tag->value : std::string()) + ")";
    const std::string container = format->name;
    if (container == "mov" || container == "mp4") {
        return name + " is written anew by the " + container +
               " muxer from the video's timecode, as ffmpeg writes it";
    }
    return name + " is left out: " + container +
           " files cannot hold it; the video stream keeps its timecode as a tag";
}

} // namespace

void copy_side_data(const AVStream* from, AVStream* to, AVPacketSideDataType left_out)
{
    for (int i = 0; i < from->nb_side_data; i++) {
        const AVPacketSideData& sd = from->side_data[i];
        if (sd.type == left_out) {
            continue;
        }
        uint8_t* data = av_stream_new_side_data(to, sd.type, sd.size);
        if (data == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(data, sd.data, sd.size);
    }
}

std::unique_ptr<CarriedStream> CarriedStream::carry(Muxer& muxer, const AVStream* in,
                                                    std::vector<std::string>& notes)
{
    const AVMediaType type = in->codecpar->codec_type;
    std::unique_ptr<CarriedStream> carried(new CarriedStream(muxer, in));
    if (is_timecode_track(in)) {
        notes.push_back(timecode_note(muxer.format(), in));
        return nullptr;
    }
    const AVCodecID id = in->codecpar->codec_id;
    const char* container = muxer.format()->name;
    std::string why = std::string(container) + " files cannot hold it as it is";
    bool copy = carries_codec(muxer.format(), id, type);
    if (copy && type == AVMEDIA_TYPE_AUDIO) {
        if (players_refuse(muxer.format(), id)) {
            copy = false;
            why = std::string("many players refuse ") + avcodec_get_name(id) + " in " + container +
                  " files";
        } else if (!muxer_takes(muxer, in)) {
            copy = false;
            if (avformat_query_codec(muxer.format(), id, FF_COMPLIANCE_NORMAL) == 1) {
                why = std::string(container) + " files hold it only experimentally";
            }
        }
    }
    if (copy) {
        carried->copy_stream();
        return carried;
    }
    if (type == AVMEDIA_TYPE_AUDIO && muxer.format()->audio_codec != AV_CODEC_ID_NONE) {
        carried->audio_ = AudioReencoder::open(muxer, in, why, notes);
        if (!carried->audio_) {
            return nullptr;
        }
        carried->out_ = carried->audio_->out();
        return carried;
    }
    if (type == AVMEDIA_TYPE_SUBTITLE) {
        carried->subtitles_ = SubtitleReencoder::open(muxer, in, why, notes);
        if (carried->subtitles_) {
            return carried;
        }
    }
    notes.push_back(stream_name(in) + " is left out: " + muxer.format()->name +
                    " files cannot hold it");
    return nullptr;
}

// An output stream with the input's parameters, tags and side data; its codec tag kept only
// where the container gives the codec the same one.
void CarriedStream::copy_stream()
{
    AVStream* out = muxer_.add_stream();
    if (const int copied = avcodec_parameters_copy(out->codecpar, in_->codecpar); copied < 0) {
        throw Failure("cannot write " + muxer_.name() + ": " + av_error(copied));
    }
    unsigned tag = 0;
    const AVOutputFormat* format = muxer_.format();
    if (format->codec_tag != nullptr &&
        av_codec_get_tag2(format->codec_tag, in_->codecpar->codec_id, &tag) &&
        tag == in_->codecpar->codec_tag) {
        out->codecpar->codec_tag = tag;
    } else {
        out->codecpar->codec_tag = 0;
    }
    if (in_->time_base.num > 0 && in_->time_base.den > 0) { // attachments have none
        out->time_base = in_->time_base;
    }
    out->disposition = in_->disposition;
    out->avg_frame_rate = in_->avg_frame_rate;
    out->r_frame_rate = in_->r_frame_rate;
    out->sample_aspect_ratio = in_->sample_aspect_ratio;
    av_dict_copy(&out->metadata, in_->metadata, 0);
    copy_side_data(in_, out);
    out_ = out;
}

void CarriedStream::write(AVPacket* packet, int64_t input_start)
{
    const int64_t shift = av_rescale_q(input_start, time_base_q, in_->time_base);
    if (packet->pts != AV_NOPTS_VALUE) {
        packet->pts -= shift;
    }
    if (packet->dts != AV_NOPTS_VALUE) {
        packet->dts -= shift;
    }
    if (audio_) {
        if (packet->size > 0) { // an empty packet would end the decoder's stream
            audio_->write(packet);
        }
        return;
    }
    if (subtitles_) {
        subtitles_->write(packet);
        return;
    }
    av_packet_rescale_ts(packet, in_->time_base, out_->time_base);
    packet->stream_index = out_->index;
    packet->pos = -1;
    muxer_.mux(packet);
}

void CarriedStream::finish()
{
    if (audio_) {
        audio_->write(nullptr);
    }
}

std::string CarriedStream::losses() const
{
    const int undecodable =
        audio_ ? audio_->undecodable() : (subtitles_ ? subtitles_->undecodable() : 0);
    if (undecodable == 0) {
        return "";
    }
    return stream_name(in_) + ": " + std::to_string(undecodable) +
           " damaged packets did not decode and are left out";
}

} // namespace tools
