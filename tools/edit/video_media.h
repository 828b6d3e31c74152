// The editor's media on a real video: frames through the random-access reader (numbered as
// render and track number them), the preview through the plug-in, tracking through the track
// adapter, and rendering through render().
#pragma once

#include <atomic>

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/edit/media.h"
#include "tools/video/numbering.h"

namespace tools {
class RandomAccessReader;
class FramePreview;
} // namespace tools

namespace tools::edit {

class VideoMedia : public Media {
  public:
    // Opens the video (Failure when it cannot be read); table_path is what render reads.
    // frame_cache_bytes bounds the decoded pictures kept, jpeg_cache the pictures kept ready
    // for the page.
    VideoMedia(const std::string& input, const ReadOptions& options, std::string table_path,
               size_t frame_cache_bytes = size_t{384} << 20, size_t jpeg_cache = 256);
    ~VideoMedia() override;

    // What the reader noticed on opening (several video streams, a guessed rate).
    const std::vector<std::string>& notes() const;

    VideoFacts facts() const override { return facts_; }
    // From the pictures kept when seen before; else decoded now. Either way the next frames
    // (n + 1 .. n + ahead) are then made ready at the same width in the background, replacing
    // what was still to be made for an earlier request (frames the user has passed are
    // skipped).
    std::string frame_jpeg(int n, int width) override;
    std::string preview_png(int n, const Table& table) override;
    TrackedStretch track(const TrackWork& work, const Report& report) override;
    bool output_exists(const std::string& output) override;
    std::string render(const RenderWork& work, const Report& report) override;

    // --whole: render masks boxes anywhere (tools/rendering/render.h).
    void set_whole(bool whole) { whole_ = whole; }

    // Waits until the frames made ready ahead are made (for tests and benchmarks).
    void wait_ahead();
    static constexpr int ahead = 4;

  private:
    std::string output_path(const std::string& name) const;
    // The JPEG kept for (n, width), or empty.
    std::string kept_jpeg(int n, int width);
    std::string make_jpeg(int n, int width);
    void make_ahead();

    std::string input_, table_path_;
    ReadOptions options_;
    bool whole_ = false;
    VideoFacts facts_;
    std::mutex reader_mutex_;
    std::unique_ptr<RandomAccessReader> reader_;
    std::unique_ptr<FramePreview> preview_;
    // Trackings read through a reader of their own, kept from one to the next, so that the
    // page's frames keep coming meanwhile and the file is scanned once.
    std::unique_ptr<RandomAccessReader> track_reader_;
    // The plug-in's state is one for the whole program: one preview or render at a time. A
    // preview waits for another preview, and is refused while a render holds the plug-in.
    std::mutex plugin_mutex_;
    std::atomic<bool> rendering_{false};
    // Recent frames as JPEG by (frame, width), newest last.
    std::mutex jpeg_mutex_;
    std::list<std::pair<std::pair<int, int>, std::string>> jpegs_;
    size_t jpeg_cache_;
    // The frames to make ready next, and the thread that makes them.
    std::condition_variable ahead_changed_;
    std::vector<std::pair<int, int>> ahead_; // (frame, width), the next first
    bool making_ = false, stopping_ = false;
    std::thread ahead_thread_;
};

} // namespace tools::edit
