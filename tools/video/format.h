// A video stream's pictures and timing: what a reader finds on opening a video, and what a
// writer is told to make.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavcodec/codec_par.h>
}

namespace tools {

struct VideoFormat {
    int width = 0; // as stored (the display rotation is not applied)
    int height = 0;
    int frames = 0;                 // in the reader's numbering; 0 when not known
    AVRational rate{25, 1};         // nominal frames per second
    AVRational time_base{1, 25};    // of the pictures' timestamps
    AVRational sample_aspect{0, 1}; // 0/1: unknown
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;
    // The stream's first timestamp, in stream_time_base: where frame 0 is by time (a reader's).
    int64_t start = 0;
    AVRational stream_time_base{1, 25};
};

} // namespace tools
