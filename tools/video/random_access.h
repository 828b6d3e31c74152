// Any frame of a video, in any order, numbered exactly as VideoReader numbers them: for viewers
// that jump around (the editor's page) where VideoReader only goes forward.
//
// Frame n comes from decoding forward from the nearest keyframe before it: in time numbering
// the last picture whose slot (timestamp rounded to the frame) is at or before n, in decoded
// numbering the picture with the n-th smallest timestamp. Pictures before the first slot show
// the first picture that decodes, as VideoReader has it. Stepping to the next frames goes on
// decoding without seeking. When seeking cannot be trusted (no timestamps, timestamps that go
// back, a demuxer that lands elsewhere) frames come from decoding from the start instead:
// slower, never a different picture.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/video/av.h"
#include "tools/video/numbering.h"

namespace tools {

class VideoReader;

class RandomAccessReader {
  public:
    // cache_bytes bounds the decoded pictures kept for frames asked for again.
    RandomAccessReader(const std::string& path, const ReadOptions& options,
                       size_t cache_bytes = size_t{384} << 20);
    ~RandomAccessReader();
    RandomAccessReader(const RandomAccessReader&) = delete;
    RandomAccessReader& operator=(const RandomAccessReader&) = delete;

    const VideoSummary& summary() const { return summary_; }
    const std::vector<std::string>& notes() const { return notes_; }
    // The first picture that decodes, as decoded.
    const AVFrame* first_picture() const { return first_.get(); }

    // Frame n (0 <= n < summary().frames) as decoded: a new reference. Failure when n is outside
    // the video or the file cannot be read. One caller at a time.
    FramePtr frame(int n);

    // How the frames asked for so far were found, for tests and benchmarks.
    struct Counts {
        int cached = 0;    // from the cache
        int continued = 0; // by decoding on from the frame before
        int seeks = 0;     // by seeking to a keyframe
        int from_start = 0;
    };
    Counts counts() const { return counts_; }
    // True when seeking was given up for this video (see above).
    bool sequential_only() const { return sequential_; }

  private:
    struct Keyframe {
        int64_t pts = 0; // the picture's timestamp, stream time base
    };
    void build_index();
    int64_t slot_of(int64_t ts) const;
    FramePtr decode_picture();
    bool seek_to(size_t keyframe);
    void restart();
    FramePtr by_time(int n);
    FramePtr by_order(int n);
    FramePtr from_start(int n);
    bool forward_to_slot(int n);
    FramePtr decode_to(ptrdiff_t expect, int64_t target, int64_t skip_below);
    void remember(int n, const FramePtr& frame);

    std::string path_;
    ReadOptions options_;
    VideoSummary summary_;
    std::vector<std::string> notes_;
    AVRational rate_{25, 1};
    AVRational time_base_{1, 25};
    int64_t start_ = 0;
    FramePtr first_;
    int64_t first_ts_ = 0;

    InputPtr input_;
    CodecPtr decoder_;
    PacketPtr packet_ = new_packet();
    bool flushed_ = false;
    bool drop_until_key_ = false;
    int64_t last_slot_ = INT64_MIN;

    std::vector<Keyframe> keyframes_; // in decode order
    std::vector<int64_t> order_;      // decoded numbering: every picture's timestamp, sorted
    bool sequential_ = false;

    // The decoder's position: current_ the last picture handed out by it (at slot current_slot_
    // in time numbering, or timestamp current_ts_), pending_ the one after it, null at the end.
    bool positioned_ = false;
    FramePtr current_, pending_;
    int64_t current_ts_ = 0, pending_ts_ = 0;
    bool ended_ = false;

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
