// What the editor's requests need beyond the table: the video's pictures, the preview through
// the plug-in, tracking and rendering. The server's request handling reaches them only through
// this, so that tests and the fuzzer can drive it without a video.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/edit/state.h"

namespace tools::edit {

struct VideoFacts {
    std::string name; // the file's name, for the page
    int width = 0, height = 0;
    int frames = 0;
    int rate_num = 25, rate_den = 1;
    bool by_time = true; // numbered by time, or as decoded
};

// The work cannot run now (the plug-in is rendering); the page is told to try again.
struct Busy : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Long work reports (done, total) through this now and then, on its own thread, and what it
// would tell the terminal (a warning, a note); the progress throws Cancelled when the user has
// asked to stop.
struct Report {
    std::function<void(int done, int total)> progress;
    std::function<void(const std::string& level, const std::string& text)> tell;
    void operator()(int done, int total) const
    {
        if (progress) {
            progress(done, total);
        }
    }
    // level: "warning" or "note".
    void message(const std::string& level, const std::string& text) const
    {
        if (tell) {
            tell(level, text);
        }
    }
};
struct Cancelled {};

struct TrackWork {
    int first = 0, last = 0;                       // the frames tracked
    std::vector<std::pair<int, REGION>> keyframes; // inside first..last, with a box
    double margin = 20;                            // percent of the box on each side
};

struct RenderWork {
    std::string output; // a file name in the input's folder
    std::string table;  // the saved table rendered; empty: the editor's first
    bool overwrite = false;
    bool lossless = false;
};

class Media {
  public:
    virtual ~Media() = default;
    virtual VideoFacts facts() const = 0;
    // Frame n (inside the video) as a JPEG picture, width pixels wide (0: the video's width;
    // else 16 up to it, the height in proportion); any thread.
    virtual std::string frame_jpeg(int n, int width) = 0;
    // Frame n as render saves it with table, as a PNG picture; any thread. Busy while a render
    // runs.
    virtual std::string preview_png(int n, const Table& table) = 0;
    // Tracks with the same engine as vlptv track; the outcome for the stretch.
    virtual TrackedStretch track(const TrackWork& work, const Report& report) = 0;
    // Whether the output name already names a file.
    virtual bool output_exists(const std::string& output) = 0;
    // Renders the saved table into the output; what was written, in one line.
    virtual std::string render(const RenderWork& work, const Report& report) = 0;
};

} // namespace tools::edit
