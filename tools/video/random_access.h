// Any frame of a video, in any order, numbered exactly as VideoReader numbers them: for viewers
// that jump around (the editor's page) where VideoReader only goes forward.
//
// On opening, the packets' timestamps (read without decoding) go through the same FrameNumbering
// as VideoReader's decoded pictures: that gives, for every frame, the picture it shows, counted
// in presentation order. Frame n then comes from seeking to the nearest keyframe before its
// picture and decoding forward, each picture checked against the timestamp the numbering
// expects; stepping on decodes on without seeking. By time, the pictures on the way that no
// other picture refers to are skipped, not decoded: which picture a frame shows depends only on
// the timestamps, and a predicted picture that does not come is still noticed when its own
// frame is asked for. When the prediction cannot be trusted (a
// picture without a timestamp, one that does not decode, timestamps that go back, a demuxer that
// lands elsewhere) frames come from VideoReader itself, decoding from the start instead: slower,
// never a different picture.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/video/av.h"
#include "tools/video/format.h"
#include "tools/video/numbering.h"

namespace tools {

class VideoReader;

// The decoder calls RandomAccessReader makes, FFmpeg's own unless a test stands in for them.
struct DecoderCalls {
    int (*send)(AVCodecContext*, const AVPacket*) = avcodec_send_packet;
    int (*receive)(AVCodecContext*, AVFrame*) = avcodec_receive_frame;
};

class RandomAccessReader {
  public:
    // cache_bytes bounds the decoded pictures kept for frames asked for again.
    RandomAccessReader(const std::string& path, const ReadOptions& options,
                       size_t cache_bytes = size_t{384} << 20, DecoderCalls calls = {});
    ~RandomAccessReader();
    RandomAccessReader(const RandomAccessReader&) = delete;
    RandomAccessReader& operator=(const RandomAccessReader&) = delete;

    // As VideoReader finds the video: frames, rate, size.
    const VideoFormat& format() const { return format_; }
    const std::vector<std::string>& notes() const { return notes_; }
    // The first picture that decodes, as decoded.
    const AVFrame* first_picture() const { return first_.get(); }

    // Frame n (0 <= n < format().frames) as decoded: a new reference. Failure when n is outside
    // the video, its picture does not exist, or the file cannot be read. One caller at a time.
    FramePtr frame(int n);

    // How the pictures asked for so far were found, for tests and benchmarks.
    struct Counts {
        int cached = 0;    // from the cache
        int continued = 0; // by decoding on from the picture before
        int seeks = 0;     // by seeking to a keyframe
        int from_start = 0;
    };
    Counts counts() const { return counts_; }
    // True when seeking was given up for this video (see above).
    bool sequential_only() const { return sequential_; }

  private:
    void scan_pictures();
    void number_frames(const FrameNumbering::Timing& timing);
    FramePtr decode_picture();
    bool seek_to(int64_t keyframe_pts);
    void restart();
    FramePtr picture(int64_t p);
    FramePtr decode_to(int64_t expect, int64_t target, int64_t skip_below);
    FramePtr from_start(int n);
    void remember(int n, const FramePtr& frame);

    std::string path_;
    ReadOptions options_;
    DecoderCalls calls_;
    int asked_ = 0; // the frame being looked for, for messages
    VideoFormat format_;
    int stream_ = 0;
    std::vector<std::string> notes_;
    FramePtr first_;

    InputPtr input_;
    CodecPtr decoder_;
    PacketPtr packet_ = new_packet();
    bool flushed_ = false;
    bool drop_until_key_ = false;
    // By time, pictures before this timestamp that no other picture refers to are not decoded:
    // no frame asked for shows them.
    int64_t skip_before_ = INT64_MIN;

    std::vector<int64_t> keyframes_; // their timestamps, rising
    std::vector<int64_t> order_;     // every picture's timestamp, in presentation order
    std::vector<int64_t> shows_;     // frame n -> the picture (index into order_) on screen
    bool sequential_ = false;

    // The decoder's position: the last picture it handed out, when it stands in the sequence.
    bool positioned_ = false;
    int64_t current_ = -1;
    FramePtr current_frame_;

    // Sequential fallback.
    std::unique_ptr<VideoReader> sequential_reader_;
    int sequential_next_ = 0;

    // The cache: frame number -> picture, least recently used first.
    size_t cache_limit_ = 0;
    std::list<int> lru_;
    std::map<int, std::pair<FramePtr, std::list<int>::iterator>> cache_;

    Counts counts_;
};

} // namespace tools
