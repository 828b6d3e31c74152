// A decoder's pictures in the memory of picture pools (picture_memory.h) instead of FFmpeg's
// own pool, which zeroes each fresh picture in small pages: a reader a pipeline runs ahead of
// keeps many pictures alive at once, each of them page faults when fresh.
#pragma once

#include <memory>

#include "tools/video/av.h"

namespace tools {

// Before avcodec_open2: the decoder's video pictures come from pools, one per size, where
// FFmpeg lets a caller give the memory (decoders that take it, pictures in memory rather than
// on a device, without a palette); any other picture from FFmpeg's own allocator. The pools live
// while a handle returned lives (keep it longer than the decoder); the last handle gone lets
// them go, their memory with their last picture.
std::shared_ptr<void> pool_decoded_pictures(AVCodecContext* decoder);

} // namespace tools
