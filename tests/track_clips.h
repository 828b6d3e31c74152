// Clips made in memory for the tracking tests, with the true box of the object on every frame:
// a textured patch moving over a textured background along a known path, growing or shrinking,
// briefly half hidden, and carried across a shot cut; a drawn face; the demo's ball.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/tables/table.h"
#include "tools/track/engine.h"
#include "tools/track/entries.h"

namespace test {

// " 3 4 9": frames for a test's message.
inline std::string frames_text(const std::vector<int>& frames)
{
    std::string text;
    for (int f : frames) {
        text += " " + std::to_string(f);
    }
    return text;
}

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

// The demo's clip (tools::DemoClip) in BGR; truth: the ball's bounding square.
Clip demo_clip();

// ---- scenes: the fixtures of the tracking tests, 640 x 360, made as a camera would see them

// A textured object and its outline (8-bit alpha), at the size it is drawn at scale 1.
struct Sprite {
    cv::Mat picture, mask;
};
// An object of its own look inside an ellipse of that size.
Sprite blob_sprite(cv::Size size, unsigned seed);
// A person, head to feet, in clothes of that colour; a good third of the box is background.
Sprite figure_sprite(cv::Size size, unsigned seed, cv::Scalar clothes);
// The same object in another light: each of B, G, R scaled.
Sprite tinted(const Sprite& sprite, cv::Scalar factors);

// A sprite moving through the scene; t is in frames and may fall between them (motion blur).
struct Actor {
    Sprite sprite;
    std::function<cv::Point2d(double t)> centre;
    std::function<double(double t)> scale = [](double) { return 1.0; };
    int from = 0, to = 1 << 30; // the frames it is in the scene
    // The sprite as it is turned at time t (its size may change); empty: the sprite as it is.
    std::function<Sprite(const Sprite&, double t)> pose = {};
};

struct ScenePlan {
    cv::Size size{640, 360};
    int frames = 150;
    cv::Mat backdrop, backdrop_after_cut; // at size; after_cut used from frame `cut` on
    int cut = -1;
    std::vector<Actor> actors; // drawn in order: later ones in front of earlier ones
    int target = 0;            // the actor whose visible part is the truth
    std::function<double(double t)> light = [](double) { return 1.0; }; // gain on the picture
    double shutter = 0.5;  // share of a frame the shutter is open: moving things are smeared
    int jpeg_quality = 80; // each frame goes through JPEG, as video coding blurs and blocks
    unsigned seed = 1;
};

// The frames, and as truth the bounding box of the target's visible part at the middle of each
// frame's exposure (empty when it is wholly hidden or outside).
Clip scene_clip(const ScenePlan& plan);

// A backdrop like a street or a garden: textures at several scales with hard-edged shapes.
cv::Mat street_backdrop(cv::Size size, unsigned seed);

// The fixtures, each a failure of tracking seen in real videos; `variant` changes the
// textures, the paths and the timing (0 is the one the tests use). The keyframes the tests
// give are in key_frames.
struct Fixture {
    const char* name;
    Clip clip;
    std::vector<int> key_frames;
};
// The target walks behind a pole and is wholly hidden for a few frames.
Fixture behind_occluder(int variant = 0);
// A head facing the camera (a face OpenCV's frontal-face cascades find, hair above and beside
// it, ears) moving and growing over a street, with a cut at `cut` after which it is elsewhere
// on another street; from frame `jump` (before the cut) it is 260 pixels further right. With
// second_face, a larger head stays still at the bottom right until the cut. Truth: the moving
// head's outline.
Clip face_clip(int frames = 150, int cut = 75, int jump = -1, bool second_face = false);
// A head as face_clip draws it, for a face face_side pixels wide.
Sprite head_sprite(int face_side, unsigned seed);
// People seen from behind and things passing on a busy street: nothing is a face.
Clip no_face_clip(int variant = 0);
// A look-alike crosses the target twice: once behind it, once in front of it.
Fixture lookalike_crossing(int variant = 0);
// The target comes fast towards the camera and goes away again, smeared, while the light dims.
Fixture fast_zoom(int variant = 0);
// A person stands before a busy, still background and then walks away from it.
Fixture leaves_background(int variant = 0);

// The clip's frames first..last in a store at the tracker's size (long side at most 640).
std::unique_ptr<tools::tracking::FrameStore>
store_of(const Clip& clip, int first = 0, int last = -1,
         size_t budget = tools::tracking::FrameStore::default_budget);

// A clip tracked through the engine and written as the command writes it.
struct Tracked {
    tools::tracking::EngineResult result;
    tools::Table table;
    // Frames where nothing of the object can be seen: neither covered nor uncovered, and left
    // out of the shares below.
    std::vector<int> hidden;
    // Frames whose written box covers < 95 % of the true box.
    std::vector<int> uncovered;
    double coverage = 0; // share of the frames first..last (but hidden ones) that are covered
    // The written box's area over the true box's, on average over the frames the object shows.
    double mask_per_object = 0;
    std::vector<int> unflagged_uncovered;
    std::vector<int> flagged_covered; // covered frames that are flagged all the same
    // Share of the uncovered frames that are flagged (1 when there are none), and of the
    // covered frames that are flagged.
    double named() const;
    double false_alarms() const;
};

// Keyframes at key_frames with the true box (to whole pixels, moved by `moved`); the default
// settings of the command (mosaic, cell 8, blur 3, margin 20 percent).
Tracked track_clip(const Clip& clip, const std::vector<int>& key_frames,
                   const tools::tracking::EngineOptions& options = {}, int first = 0, int last = -1,
                   cv::Point moved = {});

// Share of the true box that the entry's rectangle covers (1 for an empty one).
double covered_share(const REGION& entry, const cv::Rect2d& truth);

} // namespace test
