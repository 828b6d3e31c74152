/*
 * Builds one output file around an encoded video stream. The constructor opens the muxer and lets
 * turned() decide whether the input's display turn must be applied to the pictures. It then opens
 * the VideoEncoder for the resulting size and format, and carries over the input's video tags,
 * other streams, programs and chapters before writing the header. Pictures pass through
 * to_encoder, which turns them first when needed, and then write_video; other input packets go
 * through copy_packet to the CarriedStream at their input index. finish flushes the video, then
 * each carried stream, then the muxer.
 */
#include "tools/video/writer.h"

#include <cstring>

#include "tools/common/failure.h"
#include "tools/video/carried.h"
#include "tools/video/chapters.h"
#include "tools/video/muxer.h"
#include "tools/video/video_encoder.h"

namespace tools {
namespace {

// The containers of this FFmpeg that store a display matrix: the QuickTime family.
bool stores_display_matrix(const AVOutputFormat* format)
{
    // Names are compared exactly, so any format not listed here is treated as losing the matrix,
    // and turned() then turns the pictures for it.
    for (const char* name : {"mov", "mp4", "3gp", "3g2", "psp", "ipod", "ismv", "f4v"}) {
        if (std::strcmp(format->name, name) == 0) {
            return true;
        }
    }
    return false;
}

// Null when the stream has no display matrix side data; that null is handed on to turn_for as is.
const int32_t* display_matrix(const AVStream* stream)
{
    return reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
}

} // namespace

// The muxer comes first because turned() reads its format and the encoder adds its stream to it.
VideoWriter::VideoWriter(const std::string& path, const std::string& name,
                         const OutputChoice& choice, const VideoFormat& format,
                         const PictureFormat& pictures, const CarriedInput& carried)
    : muxer_(std::make_unique<Muxer>(path, name, choice.format)), input_(carried)
{
    // A copy, so that turned() can change the pixel format without touching the caller's; the
    // encoder is opened for the turned format and size.
    PictureFormat encoded = pictures;
    const VideoFormat shown = turned(name, format, encoded);
    video_ = std::make_unique<VideoEncoder>(*muxer_, choice, shown, encoded, notes_);
    // Carrying needs the encoder's stream to exist: carry_video_tags writes to it, and
    // carry_programs looks up the streams carry_streams has just made.
    if (input_.input != nullptr) {
        carry_video_tags(input_.input->streams[input_.video_stream]);
        carry_streams();
        carry_programs();
        copy_chapters(input_.input, muxer_->context(), input_.start);
    }
    // Written last, once every stream, program and chapter is in the muxer.
    muxer_->write_header();
}

VideoWriter::~VideoWriter() = default;

// Where the container cannot store the input's display matrix: the turn that shows the
// pictures upright, and the format and kind of the turned pictures.
VideoFormat VideoWriter::turned(const std::string& name, const VideoFormat& format,
                                PictureFormat& pictures)
{
    // With no input, or a container that keeps the matrix, the pictures stay as they are.
    if (input_.input == nullptr || stores_display_matrix(muxer_->format())) {
        return format;
    }
    const int32_t* matrix = display_matrix(input_.input->streams[input_.video_stream]);
    double degrees = 0;
    turn_ = turn_for(matrix, degrees);
    const std::string container = muxer_->format()->name;
    const std::string keep = " files cannot store it: write .mp4 or .mov, which keep it";
    // An angle that turnable rejects cannot be applied by turning, so the file is refused before
    // any picture; with no matrix this check is skipped.
    if (matrix != nullptr && !turnable(degrees)) {
        throw Failure("cannot write " + name + ": the video is shown turned " +
                      std::to_string(static_cast<int>(degrees)) + " degrees clockwise, which " +
                      container + keep);
    }
    if (turn_ == Turn::none) {
        return format;
    }
    // AV_PIX_FMT_NONE means pictures in this pixel format cannot be turned.
    const AVPixelFormat turned_pictures = turned_format(pictures.format, turn_);
    if (turned_pictures == AV_PIX_FMT_NONE) {
        throw Failure("cannot write " + name + ": the video is shown turned, which " + container +
                      keep + " (render cannot turn " + av_get_pix_fmt_name(pictures.format) +
                      " pictures)");
    }
    VideoFormat shown = format;
    // For example, 1920x1080 with sample aspect 4:3 becomes 1080x1920 with 3:4; an aspect with a
    // zero or negative term is left unchanged.
    if (swaps_sides(turn_)) {
        std::swap(shown.width, shown.height);
        if (shown.sample_aspect.num > 0 && shown.sample_aspect.den > 0) {
            shown.sample_aspect = av_inv_q(shown.sample_aspect);
        }
    }
    pictures.format = turned_pictures;
    // Frames at the shown size in the turned format, taken by to_encoder for each picture.
    turned_frames_ = std::make_unique<FramePool>(turned_pictures, shown.width, shown.height);
    notes_.push_back("the video is stored turned (players turn it " +
                     std::to_string(static_cast<int>(degrees)) + " degrees clockwise), which " +
                     container +
                     " files cannot store: its pictures are turned after masking, so that it "
                     "plays as the input does");
    return shown;
}

// The input video stream's side data (the display rotation, HDR metadata), tags and
// disposition, and the file's tags.
void VideoWriter::carry_video_tags(const AVStream* source)
{
    AVStream* video = video_->stream();
    // When the pictures are already turned, the display matrix is the type singled out, so that
    // players do not turn them a second time; AV_PKT_DATA_NB, past every real type, singles out
    // none.
    copy_side_data(source, video, turn_ != Turn::none ? AV_PKT_DATA_DISPLAYMATRIX : AV_PKT_DATA_NB);
    av_dict_copy(&video->metadata, source->metadata, 0);
    // Drops the input's encoder tag, which would name the wrong encoder.
    av_dict_set(&video->metadata, "encoder", nullptr, 0);
    const AVPixFmtDescriptor* encoded = av_pix_fmt_desc_get(video_->pixel_format());
    if (encoded == nullptr || !(encoded->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        // Matroska's muxer writes the tag as the track's AlphaMode: an opaque output has none.
        av_dict_set(&video->metadata, "alpha_mode", nullptr, 0);
    }
    video->disposition = source->disposition;
    // The file's tags are copied too; flag 0 overwrites keys already set.
    av_dict_copy(&muxer_->context()->metadata, input_.input->metadata, 0);
}

void VideoWriter::carry_streams()
{
    // Indexed by input stream index; the video's slot stays null, and so does any slot carry
    // leaves empty. copy_packet, finish and losses skip those null slots.
    carried_.resize(input_.input->nb_streams);
    for (unsigned i = 0; i < input_.input->nb_streams; i++) {
        if (static_cast<int>(i) != input_.video_stream) {
            carried_[i] = CarriedStream::carry(*muxer_, input_.input->streams[i], notes_);
        }
    }
}

// The input's programs (an MPEG-TS's services, with their names and numbers) with the streams
// written of each, where the container holds programs; elsewhere a note when there were several.
void VideoWriter::carry_programs()
{
    const AVFormatContext* in = input_.input;
    if (in->nb_programs == 0) {
        return;
    }
    AVFormatContext* out = muxer_->context();
    // Only MPEG-TS is treated as holding programs; other containers get a note, and only when
    // there were two or more.
    if (std::strcmp(out->oformat->name, "mpegts") != 0) {
        if (in->nb_programs > 1) {
            notes_.push_back("the input's " + std::to_string(in->nb_programs) +
                             " programs are not kept apart: " + out->oformat->name +
                             " files hold no programs (every stream is written, as one)");
        }
        return;
    }
    for (unsigned p = 0; p < in->nb_programs; p++) {
        const AVProgram* program = in->programs[p];
        // A null result is raised as an allocation failure.
        AVProgram* copy = av_new_program(out, program->id);
        if (copy == nullptr) {
            throw std::bad_alloc();
        }
        av_dict_copy(&copy->metadata, program->metadata, 0);
        for (unsigned k = 0; k < program->nb_stream_indexes; k++) {
            const unsigned i = program->stream_index[k];
            // An input index maps to the encoded video, to its carried stream, or to nothing when
            // it was not written or is out of range; only written streams join the program, by
            // their output index.
            const AVStream* written = static_cast<int>(i) == input_.video_stream ? video_->stream()
                                      : i < carried_.size() && carried_[i] ? carried_[i]->out()
                                                                           : nullptr;
            if (written != nullptr) {
                av_program_add_stream_index(out, program->id,
                                            static_cast<unsigned>(written->index));
            }
        }
    }
}

FramePtr VideoWriter::to_encoder(FramePtr picture) const
{
    // Turning comes before the encoder's conversion, so the conversion sees the size and format
    // the encoder was opened for.
    if (turn_ != Turn::none) {
        FramePtr turned = turned_frames_->get();
        turn_picture(picture.get(), turn_, turned.get());
        picture = std::move(turned);
    }
    return video_->to_encoder(std::move(picture));
}

void VideoWriter::write_video(AVFrame* picture, int64_t pts) { video_->write(picture, pts); }

void VideoWriter::copy_packet(AVPacket* packet)
{
    // Packets of the video stream, of streams not carried, or with an index out of range are
    // dropped.
    if (packet->stream_index >= 0 && packet->stream_index < static_cast<int>(carried_.size()) &&
        carried_[packet->stream_index]) {
        carried_[packet->stream_index]->write(packet, input_.start);
    }
}

void VideoWriter::finish()
{
    // The video is flushed first, then each carried stream, and the muxer completes the file only
    // after all of them.
    video_->finish();
    for (const std::unique_ptr<CarriedStream>& c : carried_) {
        if (c) {
            c->finish();
        }
    }
    muxer_->finish();
}

std::vector<std::string> VideoWriter::losses() const
{
    std::vector<std::string> lines;
    // The video's line comes first, then the carried streams in input order; empty ones are
    // skipped.
    if (const std::string video = video_->losses(); !video.empty()) {
        lines.push_back(video);
    }
    for (const std::unique_ptr<CarriedStream>& c : carried_) {
        if (c && !c->losses().empty()) {
            lines.push_back(c->losses());
        }
    }
    return lines;
}

} // namespace tools
