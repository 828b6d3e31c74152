#include "tools/track/runs.h"

#include <algorithm>
#include <cmath>

#include "tools/track/schedule.h"

namespace tools::tracking {

bool TrackRun::has(int n) const
{
    const long k = static_cast<long>(n - start) * step;
    return k >= 1 && k <= static_cast<long>(steps.size());
}

const Step& TrackRun::at(int n) const
{
    return steps.at(static_cast<size_t>((n - start) * step - 1));
}

std::optional<Box> TrackRun::outline_at(int n) const
{
    const long k = static_cast<long>(n - start) * step;
    return k >= 1 && k <= static_cast<long>(outline.size()) ? outline[static_cast<size_t>(k - 1)]
                                                            : std::nullopt;
}

double likeness(const KeyLook& a, const KeyLook& b, const cv::Mat& frame, const Box& box,
                double enough)
{
    const double first = a.score(frame, box);
    return first >= enough ? first : std::max(first, b.score(frame, box));
}

namespace {

cv::Rect tracker_rect(const Box& b, cv::Size size)
{
    cv::Rect r(static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)),
               static_cast<int>(std::lround(b.width)), static_cast<int>(std::lround(b.height)));
    return r & cv::Rect(0, 0, size.width, size.height);
}

// One tracker of a run: made, started and restarted on boxes in the tracker's pixels.
class Follower {
  public:
    Follower(const Follow& how, const std::string& name) : how_(how), name_(name) {}

    // Starts on frame n with box (video pixels); false when the box is too small to follow.
    bool start(int n, const Box& box)
    {
        const cv::Rect r = tracker_rect(how_.store.to_tracker(box), how_.store.tracker_size());
        if (r.width < 2 || r.height < 2) {
            tracker_.reset();
            return false;
        }
        tracker_ = how_.trackers(name_);
        tracker_->init(n, how_.store.frame(n), r);
        return true;
    }

    // The box on frame n (video pixels), or nullopt when the tracker gives up or its box leaves
    // the picture.
    std::optional<Box> update(int n, const cv::Mat& frame)
    {
        if (!tracker_) {
            return std::nullopt;
        }
        const std::optional<cv::Rect> r = tracker_->update(n, frame);
        const Box image(0, 0, how_.store.video_size().width, how_.store.video_size().height);
        if (!r) {
            tracker_.reset();
            return std::nullopt;
        }
        const Box box = how_.store.to_video(Box(*r));
        if ((box & image).area() < 1.0) {
            tracker_.reset();
            return std::nullopt;
        }
        return box;
    }

  private:
    const Follow& how_;
    std::string name_;
    std::unique_ptr<Tracker> tracker_;
};

cv::Point2d centre(const Box& b) { return cv::Point2d(b.x + b.width / 2, b.y + b.height / 2); }

// A tracker's last two boxes, to tell where its course leads.
struct Course {
    std::optional<Box> last, before;
    void add(const Box& b)
    {
        before = last;
        last = b;
    }
    void restart(const Box& b)
    {
        last = b;
        before.reset();
    }
    // How far box lies from where the course leads, in the last box's size (0 while there is no
    // course yet).
    double off(const Box& box) const
    {
        if (!last || !before) {
            return 0;
        }
        const cv::Point2d expected = 2 * centre(*last) - centre(*before);
        return cv::norm(centre(box) - expected) / std::sqrt(std::max(1.0, last->area()));
    }
};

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
    Follower main(how, how.tracker);
    if (!main.start(from.frame, from.box)) {
        run.end = TrackRun::End::lost;
        run.end_frame = from.frame + step;
        return run;
    }
    std::optional<Follower> second;
    if (!how.second.empty()) {
        second.emplace(how, how.second);
        second->start(from.frame, from.box);
    }
    const bool judged = !how.own.empty() || !how.far.empty();
    const auto look_of = [&](const cv::Mat& frame, const Box& box) {
        return judged ? likeness(how.own, how.far, frame, store.to_tracker(box), how.rules.sure)
                      : -1.0;
    };
    int unlike = 0; // frames in a row the main box has looked unlike the object
    bool trusted = true;
    Course main_course, second_course;
    main_course.restart(from.box);
    second_course.restart(from.box);
    for (int n = from.frame + step; (limit - n) * step >= 0; n += step) {
        if (how.stop) {
            throw Stopped{};
        }
        if (store.cut_before(step > 0 ? n : n + 1)) {
            run.end = TrackRun::End::cut;
            run.end_frame = n;
            return run;
        }
        const cv::Mat frame = store.frame(n);
        const std::optional<Box> m = main.update(n, frame);
        how.done++;
        Step st;
        if (m) {
            st.main = Sighting{*m, look_of(frame, *m)};
            unlike = judged && st.main.look < how.rules.unlike ? unlike + 1 : 0;
        }
        std::optional<Sighting> s;
        if (second) {
            if (const std::optional<Box> b = second->update(n, frame)) {
                // Where the two boxes are nearly one, the second looks as the main one does.
                const bool same = m && iou(*b, *m) >= 0.9;
                s = Sighting{*b, same ? st.main.look : look_of(frame, *b)};
            }
        }
        const bool second_sure = s && (!judged || s->look >= how.rules.sure);
        bool holding = m && unlike < 2;
        if (!holding && second_sure) {
            // The main tracker has lost the object; the second's box looks like it.
            main.start(n, s->box);
            st.main = *s;
            st.restarted = true;
            holding = true;
        }
        bool second_lost = !s || (judged && s->look < how.rules.unlike);
        if (holding && m && s && !st.restarted && apart(*m, s->box, how.rules.apart)) {
            // The two part: the one that leapt off the course has left the object.
            const double main_off = main_course.off(*m);
            const double second_off = second_course.off(s->box);
            if (main_off > how.rules.leap && second_off < main_off / 2) {
                main.start(n, s->box);
                st.main = *s;
                st.restarted = st.leapt = true;
            } else if (second_off > how.rules.leap && main_off < second_off / 2) {
                second_lost = true;
            }
        }
        if (st.restarted) {
            unlike = 0;
        }
        if (holding) {
            trusted = true;
        } else if (m) {
            trusted = false; // followed, but unlike the object
        } else {
            run.end = TrackRun::End::lost;
            run.end_frame = n;
            return run;
        }
        st.trusted = trusted;
        if (st.restarted) {
            main_course.restart(st.main.box);
        } else {
            main_course.add(st.main.box);
        }
        if (second && holding && second_lost) {
            // The second tracker has lost the object while the main one holds it.
            second->start(n, st.main.box);
            second_course.restart(st.main.box);
        } else if (s) {
            second_course.add(s->box);
        }
        st.second = s;
        if (how.check && how.check_every > 0 && (n - from.frame) % how.check_every == 0) {
            if (std::optional<Anchor> next = how.check(n, st.main.box)) {
                run.end = TrackRun::End::limit;
                run.end_frame = n;
                run.next = std::move(next);
                return run;
            }
        }
        run.steps.push_back(st);
    }
    return run;
}

} // namespace tools::tracking
