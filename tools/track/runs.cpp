#include "tools/track/runs.h"

#include <cmath>

#include "tools/track/schedule.h"

namespace tools::tracking {

bool TrackRun::has(int n) const
{
    const long k = static_cast<long>(n - start) * step;
    return k >= 1 && k <= static_cast<long>(boxes.size());
}

const Box& TrackRun::at(int n) const
{
    return boxes.at(static_cast<size_t>((n - start) * step - 1));
}

namespace {

cv::Rect tracker_rect(const Box& b, cv::Size size)
{
    cv::Rect r(static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)),
               static_cast<int>(std::lround(b.width)), static_cast<int>(std::lround(b.height)));
    return r & cv::Rect(0, 0, size.width, size.height);
}

} // namespace

TrackRun follow(const Follow& how, const Anchor& from, int limit, int step)
{
    const FrameStore& store = how.store;
    TrackRun run;
    run.start = from.frame;
    run.step = step;
    run.end_frame = limit + step;
    if ((limit - from.frame) * step < 1) {
        return run;
    }
    const cv::Rect start = tracker_rect(store.to_tracker(from.box), store.tracker_size());
    if (start.width < 2 || start.height < 2) {
        run.end = TrackRun::End::lost;
        run.end_frame = from.frame + step;
        return run;
    }
    const std::unique_ptr<Tracker> tracker = how.trackers(how.tracker);
    tracker->init(from.frame, store.frame(from.frame), start);
    const Box image(0, 0, store.video_size().width, store.video_size().height);
    for (int n = from.frame + step; (limit - n) * step >= 0; n += step) {
        if (how.stop) {
            throw Stopped{};
        }
        if (store.cut_before(step > 0 ? n : n + 1)) {
            run.end = TrackRun::End::cut;
            run.end_frame = n;
            return run;
        }
        const std::optional<cv::Rect> r = tracker->update(n, store.frame(n));
        how.done++;
        const Box box = r ? store.to_video(Box(*r)) : Box();
        if (!r || (box & image).area() < 1.0) {
            run.end = TrackRun::End::lost;
            run.end_frame = n;
            return run;
        }
        if (how.check && how.check_every > 0 && (n - from.frame) % how.check_every == 0) {
            if (std::optional<Anchor> next = how.check(n, box)) {
                run.end = TrackRun::End::limit;
                run.end_frame = n;
                run.next = std::move(next);
                return run;
            }
        }
        run.boxes.push_back(box);
    }
    return run;
}

} // namespace tools::tracking
