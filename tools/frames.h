// A video's frames as the editor numbers them, for the commands that read pictures (render,
// track). One reader for all of them, so that frame n means the same frame everywhere.
#pragma once

#include <functional>
#include <string>

namespace tools {

// How frames are numbered.
//  time:    frame n is the frame on screen at start + n / rate (the last one whose timestamp is
//           at or before that time), as readers that convert to a constant rate count them;
//  decoded: frame n is the n-th decoded frame.
enum class Numbering { time, decoded };

struct ReadOptions {
    Numbering numbering = Numbering::time;
    // Frames per second as num / den; 0 / 0 takes the video stream's nominal rate.
    int rate_num = 0;
    int rate_den = 0;
    // The input's stream index; -1 takes the video stream that ffmpeg would pick.
    int stream = -1;
};

// Sets options.rate_* from "30", "29.97", "30000/1001" or "ntsc"; Failure naming the text
// otherwise.
void parse_rate(const std::string& text, ReadOptions& options);
// "time" or "decoded"; Failure otherwise.
Numbering parse_numbering(const std::string& text);

// What a reader found out on opening a video, before reading any frame.
struct VideoSummary {
    int width = 0; // as stored (the display rotation is not applied)
    int height = 0;
    int frames = 0; // frames in the chosen numbering
    int rate_num = 0, rate_den = 1;
    int stream = 0; // the stream index used
};

// Opens path, picks its video stream and counts its frames in the chosen numbering. Failure
// for a file that cannot be read or has no video.
VideoSummary summarize_video(const std::string& path, const ReadOptions& options);

// Decodes path and calls each(n, bgr, stride) for every frame n = 0, 1, ... in the chosen
// numbering, in order, with the picture scaled to width x height as 8-bit B, G, R bytes (stride
// bytes a row). Frames that the numbering repeats are handed over again under their own
// numbers. Failure for a file that cannot be read.
void read_bgr_frames(const std::string& path, const ReadOptions& options, int width, int height,
                     const std::function<void(int n, const unsigned char* bgr, int stride)>& each);

} // namespace tools
