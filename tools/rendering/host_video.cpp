/*
 * Writes host images as a video: each image goes back through the full-range RGB24 mapping into a
 * VideoWriter frame, with timestamps counting up from zero.
 */
#include "tools/rendering/host_video.h"

namespace tools {
namespace {

PixelMapping rgb_mapping()
{
    // The mapping's note of what it does not keep is not needed here.
    std::string nothing_lost;
    return mapping_for(AV_PIX_FMT_RGB24, AVCOL_RANGE_JPEG, nothing_lost);
}

} // namespace

VideoFormat host_video_format(int width, int height, AVRational rate)
{
    VideoFormat format;
    format.width = width;
    format.height = height;
    format.sample_aspect = {1, 1};
    format.rate = rate;
    // The time base is one frame, so at 25/1 it is 1/25, and pts 0, 1, 2 are consecutive frames.
    format.time_base = av_inv_q(rate);
    return format;
}

HostVideoWriter::HostVideoWriter(const std::string& path, const std::string& name,
                                 const VideoFormat& format)
    : mapping_(rgb_mapping()), format_(format),
      writer_(std::make_unique<VideoWriter>(path, name, choose_output(name, false), format,
                                            picture_format(mapping_)))
{
}

void HostVideoWriter::write(const sim::Image& image)
{
    FramePtr picture = new_frame();
    picture->width = format_.width;
    picture->height = format_.height;
    host_to_picture(mapping_, image.data(), format_.width, picture.get(), nullptr);
    FramePtr encoded = writer_->to_encoder(std::move(picture));
    writer_->write_video(encoded.get(), next_pts_++);
}

void HostVideoWriter::finish() { writer_->finish(); }

} // namespace tools
