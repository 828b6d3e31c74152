// Clips made in memory for the tracking tests, with the true box of the object on every frame:
// a textured patch moving over a textured background along a known path, growing or shrinking,
// briefly half hidden, and carried across a shot cut; a drawn face; the demo's ball.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/regions/table.h"
#include "tools/track/engine.h"
#include "tools/track/entries.h"

namespace test {

struct Clip {
    cv::Size size;                 // the video's picture
    std::vector<cv::Mat> frames;   // 8-bit BGR at size
    std::vector<cv::Rect2d> truth; // the object's true box on each frame
    int cut = -1;                  // the frame a new shot starts on, -1 for none
};

// How a patch clip is made; t is the frame number.
struct PatchPlan {
    cv::Size size{960, 540};
    int frames = 181;
    cv::Size patch{96, 72};
    std::function<cv::Point2d(int t)> path; // the patch's top-left corner
    std::function<double(int t)> scale;
    int occluded_from = -1, occluded_to = -1; // frames with a bar over part of the patch
    double occluded_share = 0.4;              // of the patch's width, from its right side
    int cut = -1;
    cv::Point2d jump{0, 0}; // added to the path from the cut on
    unsigned seed = 1;
};

Clip patch_clip(const PatchPlan& plan);

// Moderate: about 4 px a frame at 960 x 540, 1.0 to 1.5 times the size, 8 frames 40 percent
// hidden, a cut at 100.
PatchPlan moderate_plan();
// Hard: back and forth at up to about 90 px a frame at 960 x 540 (most of the patch's width)
// with a fast wobble, 0.45 to 2.2 times the size and back, 17 frames 70 percent hidden, a cut
// at 95.
PatchPlan hard_plan();

// A drawn face (shaded skin, eyes, brows, nose, mouth, hair) that OpenCV's frontal-face
// cascades find, moving and growing over a textured background, with a cut at `cut` after
// which it is elsewhere on another background; from frame `jump` (before the cut) it is 260
// pixels further right on the same background. With second_face, a larger face stays still at
// the bottom right until the cut. Truth: the moving face's outline.
Clip face_clip(int frames = 150, int cut = 75, int jump = -1, bool second_face = false);

// The demo's clip (tools::DemoClip) in BGR; truth: the ball's bounding square.
Clip demo_clip();

// The clip's frames first..last in a store at the tracker's size (long side at most 640).
std::unique_ptr<tools::tracking::FrameStore>
store_of(const Clip& clip, int first = 0, int last = -1,
         size_t budget = tools::tracking::FrameStore::default_budget);

// A clip tracked through the engine and written as the command writes it.
struct Tracked {
    tools::tracking::EngineResult result;
    tools::Table table;
    std::vector<int> uncovered; // frames whose written box covers < 95 % of the true box
    double coverage = 0;        // share of frames first..last that are covered
    std::vector<int> unflagged_uncovered;
};

// Keyframes at key_frames with the true box (to whole pixels); the default settings of the
// command (mosaic, cell 8, blur 3, margin 20 percent).
Tracked track_clip(const Clip& clip, const std::vector<int>& key_frames,
                   const tools::tracking::EngineOptions& options = {}, int first = 0,
                   int last = -1);

// Share of the true box that the entry's rectangle covers.
double covered_share(const REGION& entry, const cv::Rect2d& truth);

} // namespace test
