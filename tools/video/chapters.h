// The input's chapters in the output, shifted to the output's start.
#pragma once

#include "tools/video/av.h"

namespace tools {

// Copies every chapter of input into output (before its header is written), their times
// counted from input_start (AV_TIME_BASE) as the output's timestamps are.
void copy_chapters(const AVFormatContext* input, AVFormatContext* output, int64_t input_start);

} // namespace tools
