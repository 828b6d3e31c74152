/*
 * Builds each person's per-frame head track in stages over one frame range, where slot 0 is
 * store.first(). stretch_frames lays down the found heads and bridges the gaps inside each
 * stretch. follow_past_ends then runs a tracker outward from each stretch end on the worker pool,
 * only into frames not yet reached, and continues the head's motion where it leaves the picture.
 * flag_crossings marks frames where two people's heads overlap, and settings_from_nearest_key
 * copies settings from keyframes. Each step after stretch_frames reads the reached flags written
 * by the steps before it.
 */
#include "tools/track/people_frames.h"

#include <algorithm>
#include <cstdlib>

#include "tools/track/schedule.h"
#include "tools/track/tracker.h"

namespace tools::tracking {

namespace {

// Maps frame number n to its slot; n must lie within store.first()..store.last(). For example,
// with first 100, frame 105 is frames[5].
FrameResult& at(EngineResult& track, const FrameStore& store, int n)
{
    return track.frames[static_cast<size_t>(n - store.first())];
}

// A found or user head is certain: confidence 1 and flags cleared, replacing whatever the slot
// held.
void set_head(FrameResult& r, const Head& h)
{
    r.reached = true;
    r.keyframe = h.user;
    r.box = h.box;
    r.settings = h.settings;
    r.flags = 0;
    r.confidence = 1;
}

// Share of box inside a picture of that size.
double inside_share(const Box& box, cv::Size picture)
{
    // Gives 0 for a box of no area. For example, a 100-wide box at x = -50, inside the picture
    // vertically, gives 0.5.
    const double area = box.area();
    return area > 0 ? (box & Box(0, 0, picture.width, picture.height)).area() / area : 0;
}

// The boxes a tracker gives from head h going `step` (+1/-1) until `limit` (inclusive), frame
// by frame; ends early where it gives up, the box leaves the picture or changes size wildly,
// or a shot cut lies ahead.
std::vector<Box> followed(const FrameStore& store, const Head& h, int step, int limit,
                          const std::atomic<bool>& stop)
{
    std::vector<Box> boxes;
    // A new tracker per call, so ends followed in parallel share no tracker state.
    const std::unique_ptr<Tracker> tracker = opencv_tracker("medianflow");
    const cv::Rect start(store.to_tracker(h.box));
    // Boxes under 4 tracker pixels on a side are not followed at all; the caller is then left with
    // only the extrapolation from the stretch's own heads.
    if (start.width < 4 || start.height < 4) {
        return boxes;
    }
    tracker->init(h.frame, store.frame(h.frame), start);
    // Walks from the frame next to the head toward limit in either direction, limit included.
    for (int n = h.frame + step; step > 0 ? n <= limit : n >= limit; n += step) {
        if (stop) {
            throw Stopped{};
        }
        // Going forward, a cut before n separates n from n-1. Going backward, the step from n+1 to
        // n crosses a cut that lies before n+1, hence the +1.
        if (store.cut_before(step > 0 ? n : n + 1)) {
            break;
        }
        const std::optional<cv::Rect> r = tracker->update(n, store.frame(n));
        if (!r) {
            break;
        }
        const Box b = store.to_video(Box(*r));
        // Size change is judged on width against the head's: with a 40-wide head, the follow stops
        // once the box is over 80 or under 20 wide.
        const double growth = b.width / h.box.width;
        if (inside_share(b, store.video_size()) < 0.3 || growth > 2 || growth < 0.5) {
            break;
        }
        boxes.push_back(b);
    }
    return boxes;
}

// The stretch of person p that head h ends.
const Stretch& ends_stretch(const std::vector<std::vector<Stretch>>& stretches, size_t p,
                            const Head& h)
{
    // The heads passed in are stretch ends, so a match is found; the first stretch is only a
    // fallback.
    for (const Stretch& s : stretches[p]) {
        if (s.front().frame == h.frame || s.back().frame == h.frame) {
            return s;
        }
    }
    return stretches[p].front();
}

// The head's last boxes going `step` away from the stretch, in that order: the stretch's heads
// at that end, then the tracker's boxes.
std::vector<Box> course_to(const Stretch& s, int step, const std::vector<Box>& followed)
{
    std::vector<Box> course;
    if (step > 0) {
        // Forward: the last two heads in frame order, e.g. s[3] then s[4] for five heads; a
        // one-head stretch gives just s[0].
        for (size_t i = s.size() >= 2 ? s.size() - 2 : 0; i < s.size(); i++) {
            course.push_back(s[i].box);
        }
    } else {
        // Backward: the first two heads in reverse, s[1] then s[0], so the course always ends on
        // the end head and continues outward.
        for (size_t i = std::min<size_t>(2, s.size()); i-- > 0;) {
            course.push_back(s[i].box);
        }
    }
    course.insert(course.end(), followed.begin(), followed.end());
    return course;
}

bool at_edge(const Box& b, cv::Size picture)
{
    return b.x <= 2 || b.y <= 2 || b.x + b.width >= picture.width - 2 ||
           b.y + b.height >= picture.height - 2;
}

// Where a tracker stopped with the head at the picture's edge, the head going on out (or, going
// back, coming in) on the course of its last two boxes, while any of it is in the picture and
// up to `more` frames.
std::vector<Box> out_of_picture(const std::vector<Box>& course, int more, cv::Size picture)
{
    std::vector<Box> boxes;
    // Extrapolates only from a box at the edge; a course of one box has no motion to continue.
    if (course.size() < 2 || !at_edge(course.back(), picture)) {
        return boxes;
    }
    const Box& last = course.back();
    const Box& before = course[course.size() - 2];
    // Constant motion per frame taken from the last two boxes. For example, last at x 10 and
    // before at x 20 give dx -10, so boxes follow at x 0, -10, … until none of the box is left in
    // the picture.
    const double dx = last.x - before.x, dy = last.y - before.y;
    for (int k = 1; k <= more; k++) {
        const Box b(last.x + dx * k, last.y + dy * k, last.width, last.height);
        if (inside_share(b, picture) <= 0) {
            break;
        }
        boxes.push_back(b);
    }
    return boxes;
}

} // namespace

EngineResult stretch_frames(const FrameStore& store, const std::vector<Stretch>& stretches,
                            const PeopleRules& rules)
{
    EngineResult track;
    // One slot per frame of the store's range; each slot stays default (not reached) until a stage
    // fills it.
    track.frames.resize(static_cast<size_t>(store.last() - store.first() + 1));
    for (const Stretch& s : stretches) {
        for (size_t i = 0; i < s.size(); i++) {
            const Head& h = s[i];
            set_head(at(track, store, h.frame), h);
            // Each head also becomes an anchor carrying its frame, box, user mark and settings.
            track.anchors.push_back(Anchor{h.frame, h.box, h.user, h.settings});
            if (i == 0) {
                continue;
            }
            const Head& p = s[i - 1];
            const int gap = h.frame - p.frame;
            // Frames strictly between consecutive heads. For example, heads at 10 and 14 give
            // frames 11, 12 and 13, with fractions 0.25, 0.5 and 0.75 passed to blend.
            for (int n = p.frame + 1; n < h.frame; n++) {
                FrameResult& r = at(track, store, n);
                r.reached = true;
                r.box = blend(h.box, p.box, static_cast<double>(n - p.frame) / gap);
                // Long gaps are still bridged, but marked lost with confidence 0.4; frames in
                // short gaps keep the slot's existing confidence.
                if (gap > rules.lost_gap) {
                    r.flags |= flag_lost;
                    r.confidence = 0.4;
                }
            }
        }
    }
    return track;
}

void follow_past_ends(const FrameStore& store, std::vector<Person>& people,
                      const std::vector<std::vector<Stretch>>& stretches, const PeopleRules& rules,
                      WorkerPool& pool, std::atomic<bool>& stop, const std::function<void()>& tick)
{
    // One direction from one stretch end: the head it starts from, the direction, the farthest
    // frame it may fill, and the boxes found.
    struct End {
        size_t person;
        Head from;
        int step, limit;
        std::vector<Box> boxes;
        size_t followed = 0; // boxes[0..followed) from the tracker, the rest on the course
    };
    std::vector<End> ends;
    for (size_t p = 0; p < people.size(); p++) {
        EngineResult& track = people[p].track;
        for (const Stretch& s : stretches[p]) {
            for (const int step : {-1, +1}) {
                const Head& h = step < 0 ? s.front() : s.back();
                int limit = h.frame;
                // limit moves outward at most rules.follow_past frames and stops before the
                // store's edge or the person's first reached frame. For example, a head at 50
                // going +1 with frame 54 already reached gives limit 53.
                for (int k = 1; k <= rules.follow_past; k++) {
                    const int n = h.frame + step * k;
                    if (n < store.first() || n > store.last() || at(track, store, n).reached) {
                        break;
                    }
                    limit = n;
                }
                // An end with no free frame next to it gets no task.
                if (limit != h.frame) {
                    ends.push_back(End{p, h, step, limit, {}});
                }
            }
        }
    }
    std::vector<Task> tasks;
    // Tasks hold references to the elements of ends, so ends must not grow or move until run_tasks
    // returns.
    for (End& e : ends) {
        tasks.push_back({e.from.frame, [&store, &stop, &e, &stretches] {
                             e.boxes = followed(store, e.from, e.step, e.limit, stop);
                             e.followed = e.boxes.size();
                             std::vector<Box> course;
                             const Stretch& s = ends_stretch(stretches, e.person, e.from);
                             // The course joins the stretch's end heads with the tracker's boxes,
                             // so the extrapolation continues the latest motion. It starts from
                             // the head itself when the tracker gave nothing.
                             course = course_to(s, e.step, e.boxes);
                             // Frames left for extrapolation: going from 100 to limit 110 with 6
                             // tracker boxes leaves 4.
                             const int left = std::abs(e.limit - e.from.frame) -
                                              static_cast<int>(e.boxes.size());
                             for (const Box& b : out_of_picture(course, left, store.video_size())) {
                                 e.boxes.push_back(b);
                             }
                         }});
    }
    // The tracks are written only after every task has ended, on this thread, so the tasks never
    // touch people.
    run_tasks(pool, std::move(tasks), stop, tick);
    for (const End& e : ends) {
        EngineResult& track = people[e.person].track;
        for (size_t k = 0; k < e.boxes.size(); k++) {
            // Box k belongs to the frame k+1 steps from the head.
            FrameResult& r = at(track, store, e.from.frame + e.step * static_cast<int>(k + 1));
            // All limits were set before any end was written, so two ends facing each other may
            // both cover one gap. The end earlier in ends fills it, and the later one stops at its
            // first filled frame.
            if (r.reached) {
                break; // the other end's tracker came this far already
            }
            r.reached = true;
            r.box = e.boxes[k];
            r.confidence = 0.7;
            // Boxes from out_of_picture come after the first `followed` ones.
            if (k >= e.followed) {
                r.flags |= flag_lost; // guessed: going on out of the picture
                r.confidence = 0.4;
            }
        }
    }
}

void flag_crossings(std::vector<Person>& people)
{
    // Every pair of people is checked once, slot by slot over their common length; any positive
    // overlap counts, however small.
    for (size_t a = 0; a < people.size(); a++) {
        for (size_t b = a + 1; b < people.size(); b++) {
            std::vector<FrameResult>& fa = people[a].track.frames;
            std::vector<FrameResult>& fb = people[b].track.frames;
            for (size_t i = 0; i < fa.size() && i < fb.size(); i++) {
                if (fa[i].reached && fb[i].reached && (fa[i].box & fb[i].box).area() > 0) {
                    for (FrameResult* r : {&fa[i], &fb[i]}) {
                        r->flags |= flag_crossing;
                        // The confidence is capped rather than set, so a frame already at 0.4
                        // keeps 0.4.
                        r->confidence = std::min(r->confidence, 0.45);
                    }
                }
            }
        }
    }
}

void settings_from_nearest_key(EngineResult& track)
{
    // Keyframe indices, in ascending order.
    std::vector<int> keys;
    for (size_t i = 0; i < track.frames.size(); i++) {
        if (track.frames[i].keyframe) {
            keys.push_back(static_cast<int>(i));
        }
    }
    // Without keyframes, every frame keeps its settings.
    if (keys.empty()) {
        return;
    }
    for (size_t i = 0; i < track.frames.size(); i++) {
        FrameResult& r = track.frames[i];
        if (!r.reached || r.keyframe) {
            continue;
        }
        const int n = static_cast<int>(i);
        // Nearest by frame distance. On a tie, min_element keeps the first, which is the earlier
        // key: with keys at 10 and 20, frame 15 takes the settings of 10.
        const int nearest = *std::min_element(keys.begin(), keys.end(), [&](int a, int b) {
            return std::abs(a - n) < std::abs(b - n);
        });
        r.settings = track.frames[static_cast<size_t>(nearest)].settings;
    }
}

} // namespace tools::tracking
