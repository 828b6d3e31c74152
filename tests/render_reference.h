// The whole-frame render, the reference render's boxes and lanes are checked against: every
// picture converted whole to the host's scale, masked by the plug-in in the headless host one
// frame after another, converted back whole. With several tables, each is saved in turn over
// the host pictures the one before saved (as filters one after another in the editor's chain),
// and the last host pictures are converted once. Also the framemd5 lines outputs are compared by.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/plugin.h"
#include "tests/support/process.h"
#include "tools/rendering/pixels.h"
#include "tools/rendering/session.h"
#include "tools/video/reader.h"
#include "tools/video/writer.h"

namespace test {

// The whole-frame render of input with the region files, in order, into a lossless output.
inline void render_whole_frames(const std::vector<std::filesystem::path>& tables,
                                const std::filesystem::path& input,
                                const std::filesystem::path& output)
{
    tools::VideoReader reader(input.string(), {}, false);
    const tools::VideoFormat video = reader.format();
    const AVFrame* first = reader.first_picture();
    std::string note;
    const tools::PixelMapping mapping =
        tools::mapping_for(static_cast<AVPixelFormat>(first->format), first->color_range, note);
    std::vector<tools::FramePtr> pictures; // in the mapping's work format, by frame
    tools::SwsPtr scaler;
    tools::VideoReader::Picture picture;
    while (reader.next(picture)) {
        pictures.push_back(picture.frame->format == mapping.work
                               ? std::move(picture.frame)
                               : tools::convert_picture(scaler, picture.frame.get(), mapping.work,
                                                        video.width, video.height, SWS_BICUBIC));
    }
    ASSERT_EQ(static_cast<int>(pictures.size()), video.frames);

    // The host pictures each table is saved over: the decoded ones, then each save's.
    std::vector<sim::Image> host_pictures;
    const size_t stride = static_cast<size_t>(video.width);
    for (const tools::FramePtr& p : pictures) {
        sim::Image image(stride * video.height);
        tools::picture_to_host(mapping, p.get(), image.data(), video.width);
        host_pictures.push_back(std::move(image));
    }
    for (const std::filesystem::path& table : tables) {
        sim::Video host_video(video.width, video.height);
        host_video.count = video.frames;
        host_video.read = [&](int f, PIXEL_YC* buffer, int buffer_stride) {
            for (int y = 0; y < video.height; y++) {
                std::copy_n(host_pictures[f].data() + y * stride, stride,
                            buffer + static_cast<ptrdiff_t>(y) * buffer_stride);
            }
        };
        std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
        sim::Host host(plugin->descriptor(), std::move(host_video));
        std::vector<sim::Image> saved;
        tools::play_render_session(
            host, table.string(), [&](int, const PIXEL_YC* pixels, int pixels_stride) {
                sim::Image image(stride * video.height);
                for (int y = 0; y < video.height; y++) {
                    std::copy_n(pixels + static_cast<ptrdiff_t>(y) * pixels_stride, stride,
                                image.data() + y * stride);
                }
                saved.push_back(std::move(image));
            });
        ASSERT_EQ(saved.size(), host_pictures.size());
        host_pictures = std::move(saved);
    }

    tools::VideoWriter writer(output.string(), output.string(),
                              tools::choose_output(output.string(), true), video,
                              tools::picture_format(mapping));
    for (int f = 0; f < video.frames; f++) {
        tools::FramePtr out = tools::new_frame();
        out->width = video.width;
        out->height = video.height;
        tools::host_to_picture(mapping, host_pictures[f].data(), video.width, out.get(),
                               pictures[f].get());
        tools::FramePtr encoded = writer.to_encoder(std::move(out));
        writer.write_video(encoded.get(), f);
    }
    writer.finish();
}

inline void render_whole_frames(const std::filesystem::path& regions,
                                const std::filesystem::path& input,
                                const std::filesystem::path& output)
{
    render_whole_frames(std::vector<std::filesystem::path>{regions}, input, output);
}

// The decoded video's framemd5 lines, without the header and the timestamps: the size and
// checksum of every frame in order.
inline std::string framemd5(const std::filesystem::path& file)
{
    const std::string all = run_program({"ffmpeg", "-v", "error", "-i", "file:" + file.string(),
                                         "-map", "0:v", "-f", "framemd5", "-"});
    std::string lines;
    size_t at = 0;
    while (at < all.size()) {
        const size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end - at);
        if (!line.empty() && line[0] != '#') {
            // stream, dts, pts, duration, size, md5
            size_t field = 0;
            for (int comma = 0; comma < 4 && field != std::string::npos; comma++) {
                field = line.find(',', field + 1);
            }
            lines += line.substr(field == std::string::npos ? 0 : field + 1) + "\n";
        }
        at = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
}

} // namespace test
