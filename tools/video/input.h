// The stages of opening a video for decoding, each on its own: which stream, its decoder, the
// rate frames are numbered at, and a pass over its packets when the container does not say
// how long the stream is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/video/av.h"
#include "tools/video/read_options.h"

namespace tools {

// The stream asked for, else the video stream ffmpeg picks: the largest picture, a default
// stream first, cover art last (named in notes when there are several). Failure when there is
// none, or the one asked for is missing or not video.
int pick_stream(AVFormatContext* input, int requested, const std::string& path,
                std::vector<std::string>& notes);

// The stream's decoder, open, on threads threads (0: every core). Failure naming path when
// there is none. With pictures, its pictures come from pools (see decoded_pictures.h) kept
// while *pictures lives.
CodecPtr open_decoder(const AVStream* stream, const std::string& path, int threads = 0,
                      std::shared_ptr<void>* pictures = nullptr);

// The rate asked for, else the stream's nominal rate, else 25 with a note; reduced.
AVRational numbering_rate(AVFormatContext* input, AVStream* stream, const ReadOptions& options,
                          std::vector<std::string>& notes);

// How long the stream itself lasts, in its time base: its own duration, else the DURATION tag
// Matroska writers give each stream (FFmpeg's the end from the file's zero, mkvmerge's the
// length); AV_NOPTS_VALUE when neither says.
int64_t stream_duration(const AVStream* stream);
// Whether nothing else in the container (no other stream but cover art) can make the
// container's duration longer than the stream's.
bool alone_in_container(const AVFormatContext* input, const AVStream* stream);

// What the packets of one stream of path say when read through once.
struct PacketScan {
    int64_t count = 0;            // packets that hold data and no edit list cuts
    int64_t end = AV_NOPTS_VALUE; // the latest pts + duration, in the stream's time base
};
PacketScan scan_packets(const std::string& path, int stream);

} // namespace tools
