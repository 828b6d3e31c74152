/*
 * Follows a run's box on frame n back towards the anchor with a fresh tracker of rules.tracker's
 * kind, after rounding it and clipping it to the tracker's picture, then compares the box it ends
 * on with the anchor's box or the run's own box on that frame.
 */
#include "tools/track/check.h"

#include <cmath>

namespace tools::tracking {

bool comes_back(const FrameStore& store, const TrackerFactory& trackers, const TrackRun& run,
                const Anchor& anchor, int n, const CheckRules& rules)
{
    if (!run.has(n)) {
        return true;
    }
    const Box start = store.to_tracker(run.at(n).main.box);
    const cv::Rect r = cv::Rect(cv::Rect2d(std::round(start.x), std::round(start.y),
                                           std::round(start.width), std::round(start.height))) &
                       cv::Rect(0, 0, store.tracker_size().width, store.tracker_size().height);
    if (r.width < 2 || r.height < 2) {
        return true;
    }
    const std::unique_ptr<Tracker> back = trackers(rules.tracker);
    back->init(n, store.frame(n), r);
    // Back towards the anchor: against the run's direction.
    int m = n;
    std::optional<cv::Rect> box;
    for (int i = 0; i < rules.frames && m != anchor.frame; i++) {
        m -= run.step;
        box = back->update(m, store.frame(m));
        if (!box) {
            return true;
        }
    }
    // With rules.frames at zero, or n already on the anchor's frame, no update ran, so the check
    // counts as passed.
    if (!box) {
        return true;
    }
    const Box there = m == anchor.frame ? anchor.box : run.at(m).main.box;
    return iou(store.to_video(Box(*box)), there) >= rules.agree;
}

} // namespace tools::tracking
