#include "tools/video/writer.h"

#include "tools/video/carried.h"
#include "tools/video/chapters.h"
#include "tools/video/muxer.h"
#include "tools/video/video_encoder.h"

namespace tools {

VideoWriter::VideoWriter(const std::string& path, const std::string& name,
                         const OutputChoice& choice, const VideoFormat& format,
                         const PictureFormat& pictures, const CarriedInput& carried)
    : muxer_(std::make_unique<Muxer>(path, name, choice.format)), input_(carried)
{
    video_ = std::make_unique<VideoEncoder>(*muxer_, choice, format, pictures, notes_);
    if (input_.input != nullptr) {
        carry_video_tags(input_.input->streams[input_.video_stream]);
        carry_streams();
        copy_chapters(input_.input, muxer_->context(), input_.start);
    }
    muxer_->write_header();
}

VideoWriter::~VideoWriter() = default;

// The input video stream's side data (the display rotation, HDR metadata), tags and
// disposition, and the file's tags.
void VideoWriter::carry_video_tags(const AVStream* source)
{
    AVStream* video = video_->stream();
    copy_side_data(source, video);
    av_dict_copy(&video->metadata, source->metadata, 0);
    av_dict_set(&video->metadata, "encoder", nullptr, 0);
    video->disposition = source->disposition;
    av_dict_copy(&muxer_->context()->metadata, input_.input->metadata, 0);
}

void VideoWriter::carry_streams()
{
    carried_.resize(input_.input->nb_streams);
    for (unsigned i = 0; i < input_.input->nb_streams; i++) {
        if (static_cast<int>(i) != input_.video_stream) {
            carried_[i] = CarriedStream::carry(*muxer_, input_.input->streams[i], notes_);
        }
    }
}

FramePtr VideoWriter::to_encoder(FramePtr picture) const
{
    return video_->to_encoder(std::move(picture));
}

void VideoWriter::write_video(AVFrame* picture, int64_t pts) { video_->write(picture, pts); }

void VideoWriter::copy_packet(AVPacket* packet)
{
    if (packet->stream_index >= 0 && packet->stream_index < static_cast<int>(carried_.size()) &&
        carried_[packet->stream_index]) {
        carried_[packet->stream_index]->write(packet, input_.start);
    }
}

void VideoWriter::finish()
{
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
    for (const std::unique_ptr<CarriedStream>& c : carried_) {
        if (c && !c->losses().empty()) {
            lines.push_back(c->losses());
        }
    }
    return lines;
}

} // namespace tools
