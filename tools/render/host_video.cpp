/*
 * Adapts VideoWriter to the FrameWriter interface. Each host image is converted back through the
 * 8-bit RGB mapping into a new picture, passed to the encoder and written with presentation times
 * 0, 1, 2 and so on. The time base is the inverse of the rate, so at 30/1 each step of pts is 1/30
 * s.
 */
#include "tools/render/host_video.h"

#include <string>

#include "tools/render/pixels.h"
#include "tools/video/writer.h"

namespace tools {
namespace {

class HostPictureWriter : public FrameWriter {
  public:
    HostPictureWriter(const std::string& path, const std::string& name, const VideoInfo& info)
        : mapping_(mapping_for(AV_PIX_FMT_RGB24, AVCOL_RANGE_JPEG, unused_)), info_(info)
    {
        VideoFormat format;
        format.width = info.width;
        format.height = info.height;
        format.sample_aspect = {1, 1};
        format.rate = {info.rate_num, info.rate_den};
        format.time_base = av_inv_q(format.rate);
        writer_ = std::make_unique<VideoWriter>(path, name, choose_output(name, false), format,
                                                picture_format(mapping_));
    }

    void write(const sim::Image& image) override
    {
        FramePtr picture = new_frame();
        picture->width = info_.width;
        picture->height = info_.height;
        host_to_picture(mapping_, image.data(), info_.width, picture.get(), nullptr);
        FramePtr encoded = writer_->to_encoder(std::move(picture));
        writer_->write_video(encoded.get(), next_pts_++);
    }

    void finish() override { writer_->finish(); }

  private:
    std::string unused_;
    PixelMapping mapping_;
    VideoInfo info_;
    std::unique_ptr<VideoWriter> writer_;
    int64_t next_pts_ = 0;
};

} // namespace

std::unique_ptr<FrameWriter> create_video(const std::string& path, const std::string& name,
                                          const VideoInfo& info)
{
    return std::make_unique<HostPictureWriter>(path, name, info);
}

} // namespace tools
