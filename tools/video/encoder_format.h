// The picture format a video encoder is given, chosen as ffmpeg would for the pictures it gets.
#pragma once

#include <string>
#include <vector>

#include "tools/video/av.h"
#include "tools/video/writer.h"

namespace tools {

// The encoder's pixel format for pictures of the given kind: 4:2:0 for lossy encoders players
// expect it from (4:4:4 for an odd size where H.264 and HEVC need it), else the pictures' own
// format or the nearest the encoder takes. What is lost on the way goes into notes.
AVPixelFormat choose_pixel_format(const AVCodec* encoder, const AVOutputFormat* format,
                                  const PictureFormat& pictures, bool lossless, int width,
                                  int height, std::vector<std::string>& notes);

bool is_rgb(AVPixelFormat format);
// The yuvj formats: YCbCr whose samples are full range whatever a picture's tag says.
bool is_full_range_format(AVPixelFormat format);

// swscale's name for a YCbCr matrix.
int sws_colorspace(AVColorSpace space);

} // namespace tools
