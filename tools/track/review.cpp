/*
 * Draws the review a user checks after tracking. write_review chooses a .png contact sheet or an
 * .mp4 preview by the extension of format_name. For the sheet, sheet_frames picks up to 24 frames,
 * flagged_first moves the flagged ones ahead, and sheet_tile renders each one as a close-up
 * cropped by tile_crop, with the whole frame inset. Both forms draw frames through review_picture,
 * which clones the store's frame and draws the table entry's box, converted to tracker pixels,
 * together with the label built by frame_label.
 */
#include "tools/track/review.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tools/common/failure.h"
#include "tools/common/text.h"

namespace tools::tracking {

namespace {

// Colours are in OpenCV's blue, green, red order.
const cv::Scalar green(60, 200, 60), yellow(0, 220, 255), red(40, 40, 230);
constexpr int sheet_columns = 6;
constexpr int tile_width = 320;
constexpr int gap = 4;

} // namespace

std::vector<int> sheet_frames(const std::vector<FrameRun>& flagged, int first, int last,
                              int max_tiles)
{
    std::set<int> chosen;
    const int runs = static_cast<int>(flagged.size());
    // One middle frame per flagged run comes first. When there are more runs than tiles, index
    // j*runs/take spreads the picks: with 30 runs and 24 tiles, j = 0..4 takes runs 0, 1, 2, 3 and
    // 5.
    const int take = std::min(runs, max_tiles);
    for (int j = 0; j < take; j++) {
        const FrameRun& run = flagged[static_cast<size_t>(
            take == runs ? j : static_cast<int>(static_cast<long long>(j) * runs / take))];
        // The middle of run 10..13 is 10 + 3/2 = 11.
        chosen.insert(run.first + (run.last - run.first) / 2);
    }
    const int count = last - first + 1;
    // Capped at count so no more frames are asked for than exist; when the flagged picks already
    // fill max_tiles, this is zero or less and the loop is skipped.
    const int others = std::min(max_tiles - static_cast<int>(chosen.size()), count);
    // Evenly spaced, skipping frames already chosen; as many as there is room for.
    for (int j = 0; j < others && static_cast<int>(chosen.size()) < max_tiles; j++) {
        // Each pick sits in the middle of its slice of `others` equal slices: with first 0, count
        // 100 and others 4, the picks are 12, 37, 62 and 87.
        const int n = first + static_cast<int>((2LL * j + 1) * count / (2LL * others));
        // A frame already taken moves on to the next free frame after it; when none is free up to
        // last, that slot adds nothing.
        if (!chosen.insert(n).second) {
            for (int m = n + 1; m <= last; m++) {
                if (chosen.insert(m).second) {
                    break;
                }
            }
        }
    }
    // The set returns the frames ascending and without duplicates.
    return std::vector<int>(chosen.begin(), chosen.end());
}

namespace {

// "frame 12 (keyframe): lost"
std::string frame_label(const FrameResult& r, int frame)
{
    std::string label = "frame " + std::to_string(frame);
    if (r.keyframe) {
        label += " (keyframe)";
    }
    if (r.flags != 0) {
        label += ": " + flag_names(r.flags);
    }
    return label;
}

} // namespace

std::vector<int> flagged_first(std::vector<int> frames, const EngineResult& result, int first)
{
    // stable_partition keeps each group in its given ascending order. Every frame must lie within
    // first..first + result.frames.size() - 1, or at() throws.
    std::stable_partition(frames.begin(), frames.end(), [&](int n) {
        return result.frames.at(static_cast<size_t>(n - first)).flags != 0;
    });
    return frames;
}

cv::Rect tile_crop(const Box& box, cv::Size picture, cv::Size tile)
{
    const double aspect = static_cast<double>(tile.width) / tile.height;
    // Three times the box's size, so the box has as much again on each side. Example: a 40x30 box
    // in a 1280x720 picture with a 320x180 tile gives w = max(120, 320) = 320 and h = max(90, 180)
    // = 180, which already has the tile's proportions.
    double w = std::max(3 * box.width, picture.width / 4.0);
    double h = std::max(3 * box.height, picture.height / 4.0);
    // The tile's proportions, the wider of the two ways.
    if (w / h < aspect) {
        w = h * aspect;
    } else {
        h = w / aspect;
    }
    // Capping to the picture keeps the upper bounds of the clamps below non-negative, so the
    // crop's origin lands inside the picture.
    w = std::min(w, static_cast<double>(picture.width));
    h = std::min(h, static_cast<double>(picture.height));
    const double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    const double x = std::clamp(cx - w / 2, 0.0, picture.width - w);
    const double y = std::clamp(cy - h / 2, 0.0, picture.height - h);
    // The final intersection trims any overflow from rounding the double rectangle to whole
    // pixels.
    return cv::Rect(cv::Rect2d(x, y, w, h)) & cv::Rect(0, 0, picture.width, picture.height);
}

namespace {

// A tile of the sheet: the object close up, the whole frame small in the top right corner.
cv::Mat sheet_tile(const FrameStore& store, const EngineResult& result, const Table& table,
                   int frame, cv::Size tile)
{
    const cv::Mat whole = review_picture(store, result, table, frame, true);
    const FrameResult& r = result.frames.at(static_cast<size_t>(frame - store.first()));
    cv::Rect crop(0, 0, whole.cols, whole.rows);
    // The crop centres on the written entry, not the tracked box. It is used only when the frame
    // was reached and the table, indexed by absolute frame number, has an entry; otherwise the
    // tile shows the whole frame.
    if (r.reached && frame < static_cast<int>(table.size())) {
        const REGION& e = table[static_cast<size_t>(frame)];
        // The entry is in video pixels, while `whole` is at the tracker's size.
        crop = tile_crop(store.to_tracker(Box(e.x, e.y, e.width, e.height)), whole.size(), tile);
    }
    cv::Mat out;
    cv::resize(whole(crop), out, tile, 0, 0, cv::INTER_AREA);
    cv::Mat small;
    // The inset is a third of the tile each way, and at least one row high.
    const cv::Size inset(tile.width / 3, std::max(1, tile.height / 3));
    cv::resize(whole, small, inset, 0, 0, cv::INTER_AREA);
    small.copyTo(out(cv::Rect(tile.width - inset.width, 0, inset.width, inset.height)));
    cv::rectangle(out, cv::Rect(tile.width - inset.width, 0, inset.width, inset.height),
                  cv::Scalar(20, 20, 20), 1);
    // The frame's label on a dark band along the bottom.
    const std::string text = frame_label(r, frame);
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.45, 1, &baseline);
    // The band fits the text height and baseline, with 8 pixels of padding.
    const int band = size.height + baseline + 8;
    cv::rectangle(out, cv::Rect(0, tile.height - band, tile.width, band), cv::Scalar(20, 20, 20),
                  cv::FILLED);
    cv::putText(out, text, cv::Point(8, tile.height - baseline - 4), cv::FONT_HERSHEY_SIMPLEX, 0.45,
                r.flags != 0 ? cv::Scalar(120, 120, 255) : cv::Scalar(240, 240, 240), 1,
                cv::LINE_AA);
    if (r.flags != 0) {
        cv::rectangle(out, cv::Rect(0, 0, tile.width, tile.height), red, 6);
    }
    return out;
}

} // namespace

cv::Mat review_picture(const FrameStore& store, const EngineResult& result, const Table& table,
                       int frame, bool border)
{
    cv::Mat picture = store.frame(frame).clone();
    const FrameResult& r = result.frames.at(static_cast<size_t>(frame - store.first()));
    const bool flagged = r.flags != 0;
    // Red for a flagged frame wins over yellow for a keyframe.
    const cv::Scalar colour = flagged ? red : r.keyframe ? yellow : green;
    if (r.reached && frame < static_cast<int>(table.size())) {
        const REGION& e = table[static_cast<size_t>(frame)];
        const Box box = store.to_tracker(Box(e.x, e.y, e.width, e.height));
        cv::rectangle(picture, cv::Rect(box), colour, 2);
    }
    const std::string label = frame_label(r, frame);
    // The label scale follows the picture width: 800 pixels gives 1, 1600 gives 2, and it never
    // goes below 0.4.
    const double scale = std::max(0.4, picture.cols / 800.0);
    int baseline = 0;
    const cv::Size text = cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &baseline);
    cv::rectangle(
        picture,
        cv::Rect(0, 0, std::min(picture.cols, text.width + 12), text.height + baseline + 10),
        cv::Scalar(20, 20, 20), cv::FILLED);
    cv::putText(picture, label, cv::Point(6, text.height + 5), cv::FONT_HERSHEY_SIMPLEX, scale,
                flagged ? cv::Scalar(120, 120, 255) : cv::Scalar(240, 240, 240), 1, cv::LINE_AA);
    if (border && flagged) {
        // The border grows with the width: 1% of it, but at least 4.
        const int t = std::max(4, picture.cols / 100);
        cv::rectangle(picture, cv::Rect(0, 0, picture.cols, picture.rows), red, 2 * t);
    }
    return picture;
}

void write_review(const std::string& path, const std::string& format_name, const FrameStore& store,
                  const EngineResult& result, const Table& table, double fps,
                  const VideoOpener& open_video)
{
    const int first = store.first(), last = store.last();
    if (lowercase_extension(format_name) == ".png") {
        // The sheet holds at most 24 tiles.
        const std::vector<int> frames = flagged_first(
            sheet_frames(flagged_runs(result, first), first, last, 24), result, first);
        const cv::Size tracker = store.tracker_size();
        // The tile height keeps the tracker's proportions: a 640x360 tracker picture gives 320x180
        // tiles.
        const cv::Size tile(
            tile_width,
            std::max(1, static_cast<int>(std::lround(static_cast<double>(tracker.height) *
                                                     tile_width / tracker.width))));
        const int columns = std::min(sheet_columns, static_cast<int>(frames.size()));
        // Rows round up: 13 frames give 6 columns and 3 rows.
        const int rows = (static_cast<int>(frames.size()) + columns - 1) / columns;
        // A gap lies between the tiles and around the edge, on a dark grey ground.
        cv::Mat sheet(rows * tile.height + (rows + 1) * gap,
                      columns * tile.width + (columns + 1) * gap, CV_8UC3, cv::Scalar(32, 32, 32));
        for (size_t i = 0; i < frames.size(); i++) {
            const cv::Mat scaled = sheet_tile(store, result, table, frames[i], tile);
            const int c = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
            scaled.copyTo(
                sheet(cv::Rect(gap + c * (tile.width + gap), gap + row * (tile.height + gap),
                               tile.width, tile.height)));
        }
        bool ok = false;
        // imwrite may throw as well as return false; both cases end in the Failure below.
        try {
            ok = cv::imwrite(path, sheet, {cv::IMWRITE_PNG_COMPRESSION, 6});
        } catch (const cv::Exception&) {
            ok = false;
        }
        if (!ok) {
            throw Failure("cannot write the contact sheet " + format_name);
        }
    } else if (lowercase_extension(format_name) == ".mp4") {
        const std::unique_ptr<PictureSink> video =
            open_video(path, format_name, store.tracker_size(), fps > 0 ? fps : 30.0);
        for (int n = first; n <= last; n++) {
            video->write(review_picture(store, result, table, n, true));
        }
        // finish is called once every frame from first to last has been written.
        video->finish();
    } else {
        throw Failure("--review " + format_name + ": expected a .png or .mp4 file");
    }
}

} // namespace tools::tracking
