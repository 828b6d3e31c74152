/*
 * Follows people's heads through the video using face detections. track_people scans frames for
 * faces in parallel and learns the face-to-head relation from the keyframes. Associating then
 * hands each scan's faces to tracklets in scan order: keyframe boxes come first, then the cheapest
 * pairs, greedily. Tracklets close at cuts and after long gaps. gather joins tracklets into people
 * by seed or by looks. Each person's stretches then become a track, which is followed past its
 * ends and given settings, crossing flags and cut flags. OneOpenCvThread holds OpenCV to one
 * thread throughout.
 */
#include "tools/track/people.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "tools/track/detections.h"
#include "tools/track/faces.h"
#include "tools/track/people_frames.h"
#include "tools/track/schedule.h"

namespace tools::tracking {

// A keyed person always counts; any other needs least_faces scans, so 2 faces against a
// least_faces of 3 gives false.
bool Person::enough() const { return seed >= 0 || faces >= least_faces; }

namespace {

// A stretch being built: its heads, how many were faces found, and the sum of their looks.
struct Tracklet {
    // The Seed index that claimed this tracklet, -1 for nobody's.
    int seed = -1;
    Stretch heads;
    int faces = 0;
    cv::Mat looks_sum;
    bool open = true;

    int first() const { return heads.front().frame; }
    int last() const { return heads.back().frame; }
    void add(const Head& h, const cv::Mat& looks)
    {
        heads.push_back(h);
        // Heads from user boxes are not counted as faces found.
        faces += h.user ? 0 : 1;
        if (!looks.empty()) {
            // The first looks are cloned so the sum owns its data rather than sharing the
            // detection's matrix.
            looks_sum = looks_sum.empty() ? looks.clone() : looks_sum + looks;
        }
    }
    cv::Mat looks() const
    {
        cv::Mat mean;
        if (!looks_sum.empty()) {
            // L1 normalising the sum gives the same result as normalising the mean; this stays
            // empty when no head brought looks.
            cv::normalize(looks_sum, mean, 1, 0, cv::NORM_L1);
        }
        return mean;
    }
    // Where the head is on frame n if it keeps the course of its last two heads.
    Box predicted(int n) const
    {
        const Head& p = heads.back();
        if (heads.size() < 2) {
            return p.box;
        }
        const Head& q = heads[heads.size() - 2];
        // Linear extrapolation: q at frame 3 with x 100 and p at frame 6 with x 110 give t = 1 for
        // n = 9, so x = 120. The max guards two heads on one frame, and the size is kept from the
        // last head.
        const double t = static_cast<double>(n - p.frame) / std::max(1, p.frame - q.frame);
        return Box(p.box.x + (p.box.x - q.box.x) * t, p.box.y + (p.box.y - q.box.y) * t,
                   p.box.width, p.box.height);
    }
};

cv::Point2d centre(const Box& b) { return {b.x + b.width / 2, b.y + b.height / 2}; }

// The cost of giving face d to a track expected at `expected`, or a negative number when the
// face is too far or of another size.
double cost(const Box& expected, const cv::Mat& track_looks, const Detection& d,
            const PeopleRules& rules)
{
    // Distance is in units of the wider head: widths 40 and 50 with centres 25 apart give far 0.5
    // and ratio 1.25, both within the defaults, so the cost is 0.5 plus the looks distance.
    const double size = std::max(expected.width, d.head.width);
    const double far = cv::norm(centre(expected) - centre(d.head)) / size;
    const double ratio = std::max(expected.width / d.head.width, d.head.width / expected.width);
    if (far > rules.reach || ratio > rules.size_step) {
        return -1;
    }
    return far + looks_distance(track_looks, d.looks);
}

// Gives each scanned frame's faces to tracklets; scan must be called in frame order, since
// close_gone measures gaps and looks for cuts from the previous scan.
class Associating {
  public:
    Associating(const FrameStore& store, const std::vector<Seed>& seeds, const PeopleRules& rules)
        : store_(store), rules_(rules)
    {
        for (size_t s = 0; s < seeds.size(); s++) {
            for (const Anchor& a : seeds[s].keys) {
                // Keys are grouped by frame as (seed index, anchor), so two seeds keying one frame
                // are both applied.
                keys_[a.frame].emplace_back(static_cast<int>(s), a);
            }
        }
    }

    // The faces of scanned frame n (head boxes set) given to the tracks.
    void scan(int n, std::vector<Detection> faces)
    {
        // Gone tracks are closed before matching, so a face is never given to a track that has
        // ended.
        close_gone(n);
        std::vector<bool> taken(tracklets_.size(), false);
        if (const auto k = keys_.find(n); k != keys_.end()) {
            for (const auto& [seed, anchor] : k->second) {
                key(n, seed, anchor, faces, taken);
            }
        }
        struct Pair {
            double cost;
            size_t track, face;
        };
        std::vector<Pair> pairs;
        for (size_t t = 0; t < tracklets_.size(); t++) {
            if (!tracklets_[t].open || (t < taken.size() && taken[t])) {
                continue;
            }
            const Box expected = tracklets_[t].predicted(n);
            const cv::Mat looks = tracklets_[t].looks();
            for (size_t f = 0; f < faces.size(); f++) {
                const double c = cost(expected, looks, faces[f], rules_);
                if (c >= 0) {
                    pairs.push_back({c, t, f});
                }
            }
        }
        // stable_sort keeps equal costs in track-then-face order, so the greedy pass gives the
        // same result on every run.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.cost < b.cost; });
        std::vector<bool> used(faces.size(), false);
        // Greedy from the cheapest pair: each track and each face is used at most once.
        for (const Pair& p : pairs) {
            if (taken[p.track] || used[p.face]) {
                continue;
            }
            taken[p.track] = true;
            used[p.face] = true;
            tracklets_[p.track].add(Head{n, faces[p.face].head}, faces[p.face].looks);
        }
        // Faces left over start new tracklets with no seed.
        for (size_t f = 0; f < faces.size(); f++) {
            if (!used[f]) {
                Tracklet t;
                t.add(Head{n, faces[f].head}, faces[f].looks);
                tracklets_.push_back(std::move(t));
            }
        }
        previous_ = n;
    }

    std::vector<Tracklet> done() { return std::move(tracklets_); }

  private:
    // Tracks whose face has been away too long, and every track at a shot cut, end.
    void close_gone(int n)
    {
        bool cut = false;
        // Frames after the previous scan up to n are checked for a cut, skipped on the first scan;
        // a cut closes every open track. Otherwise a gap closes it: last face at 10 and n at 40
        // give 30, past 24.
        for (int m = previous_ + 1; previous_ >= 0 && m <= n && !cut; m++) {
            cut = store_.cut_before(m);
        }
        for (Tracklet& t : tracklets_) {
            if (t.open && (cut || n - t.last() > rules_.longest_gap)) {
                t.open = false;
            }
        }
    }

    // The user's box of seed on frame n: the face under it is the seed's; the seed's open
    // track takes it, or else the open track of nobody's that leads there, or a new track.
    void key(int n, int seed, const Anchor& anchor, std::vector<Detection>& faces,
             std::vector<bool>& taken)
    {
        cv::Mat looks;
        // The face overlapping the user box most is removed from the list, so the greedy pass
        // cannot give it to another track; with no overlap, the looks are measured under the box
        // itself.
        const auto under = std::max_element(
            faces.begin(), faces.end(), [&](const Detection& a, const Detection& b) {
                return iou(a.head, anchor.box) < iou(b.head, anchor.box);
            });
        if (under != faces.end() && iou(under->head, anchor.box) > 0) {
            looks = under->looks;
            faces.erase(under);
        } else {
            looks = looks_of(store_.frame(n), store_.to_tracker(anchor.box));
        }
        // Marked as the user's, so this head is not counted as a face found.
        const Head head{n, anchor.box, true, anchor.settings};
        size_t chosen = tracklets_.size();
        // An unseeded track must overlap the box by more than 0.2 to be claimed, while the seed's
        // own open track wins at once.
        double best = 0.2;
        for (size_t t = 0; t < tracklets_.size(); t++) {
            const Tracklet& tr = tracklets_[t];
            if (!tr.open || (t < taken.size() && taken[t])) {
                continue;
            }
            if (tr.seed == seed) {
                chosen = t;
                break;
            }
            if (tr.seed < 0 && iou(tr.predicted(n), anchor.box) > best) {
                best = iou(tr.predicted(n), anchor.box);
                chosen = t;
            }
        }
        if (chosen == tracklets_.size()) {
            tracklets_.emplace_back();
        }
        Tracklet& t = tracklets_[chosen];
        t.seed = seed;
        t.add(head, looks);
        // taken grows to cover a track just added, and marks the chosen one so the greedy pass
        // skips it.
        taken.resize(tracklets_.size(), false);
        taken[chosen] = true;
    }

    // Held by reference: the store and rules must outlive this object.
    const FrameStore& store_;
    const PeopleRules& rules_;
    std::map<int, std::vector<std::pair<int, Anchor>>> keys_;
    std::vector<Tracklet> tracklets_;
    int previous_ = -1;
};

bool overlap_in_time(const Tracklet& a, const Tracklet& b)
{
    // Frame ranges are inclusive, so two tracklets sharing one frame overlap.
    return a.first() <= b.last() && b.first() <= a.last();
}

// The tracklets gathered into people: a seed's tracklets are its person; every other tracklet,
// in the order it starts, joins the person seen at no time it is seen whose face looks most
// alike, when alike enough, and otherwise starts a person of its own.
std::vector<std::vector<size_t>> gather(const std::vector<Tracklet>& tracklets, size_t seeds,
                                        const PeopleRules& rules, std::vector<Person>& people)
{
    // Persons 0 to seeds-1 are the seeds in order; members and people share indices throughout.
    std::vector<std::vector<size_t>> members(seeds);
    people.assign(seeds, Person{});
    for (size_t s = 0; s < seeds; s++) {
        people[s].seed = static_cast<int>(s);
    }
    std::vector<size_t> order(tracklets.size());
    for (size_t i = 0; i < order.size(); i++) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return tracklets[a].first() < tracklets[b].first();
    });
    // Seeded tracklets are placed first, so their looks count when the unseeded ones are compared.
    for (const size_t i : order) {
        if (tracklets[i].seed >= 0) {
            members[static_cast<size_t>(tracklets[i].seed)].push_back(i);
        }
    }
    // Worked out afresh for each comparison, so it includes tracklets that joined earlier in the
    // loop.
    const auto looks_of_person = [&](size_t p) {
        cv::Mat sum;
        for (const size_t i : members[p]) {
            if (!tracklets[i].looks_sum.empty()) {
                sum = sum.empty() ? tracklets[i].looks_sum.clone() : sum + tracklets[i].looks_sum;
            }
        }
        if (!sum.empty()) {
            cv::normalize(sum, sum, 1, 0, cv::NORM_L1);
        }
        return sum;
    };
    for (const size_t i : order) {
        const Tracklet& t = tracklets[i];
        if (t.seed >= 0) {
            continue;
        }
        size_t best = members.size();
        // 2 acts as "no candidate"; a person seen at the same time scores 2 and so can never be
        // chosen.
        double distance = 2;
        for (size_t p = 0; p < members.size(); p++) {
            const bool together = std::any_of(members[p].begin(), members[p].end(), [&](size_t j) {
                return overlap_in_time(tracklets[j], t);
            });
            const double d = together ? 2 : looks_distance(looks_of_person(p), t.looks());
            if (d < distance) {
                distance = d;
                best = p;
            }
        }
        // Joins only within same_looks: 0.25 joins at 0.35, 0.5 starts a new person; the return is
        // dated at the tracklet's first frame.
        if (best < members.size() && distance <= rules.same_looks) {
            members[best].push_back(i);
            people[best].returns.push_back(Return{t.first(), distance});
            continue;
        }
        members.push_back({i});
        Person fresh;
        // members has just grown by one, so this means some person seen at another time was
        // compared; the new person records them as unlike.
        if (best < members.size() - 1) {
            fresh.unlike = static_cast<int>(best);
            fresh.unlike_distance = distance;
        }
        people.push_back(fresh);
    }
    return members;
}

// OpenCV's own threads held to one while it lives: the frames already run in parallel on the
// workers, and the threads OpenCV would start inside each (the network's layers, the trackers)
// only fight them for the cores. The number before is put back at the end; only speed depends
// on it.
class OneOpenCvThread {
  public:
    OneOpenCvThread() { cv::setNumThreads(1); }
    ~OneOpenCvThread() { cv::setNumThreads(before_); }
    OneOpenCvThread(const OneOpenCvThread&) = delete;
    OneOpenCvThread& operator=(const OneOpenCvThread&) = delete;

  private:
    // Member initialisers run before the constructor body, so this captures the count before it is
    // set to 1.
    int before_ = cv::getNumThreads();
};

} // namespace

PeopleResult track_people(const FrameStore& store, FaceFinder& finder,
                          const std::vector<Seed>& seeds, const PeopleRules& rules, int threads,
                          const std::function<void(int, int)>& progress)
{
    // hardware_concurrency may return 0, hence the floor of one worker.
    const unsigned workers = static_cast<unsigned>(
        threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    // Declared before the pool, so it is destroyed after it and OpenCV stays at one thread while
    // the workers live.
    const OneOpenCvThread one_thread_each;
    WorkerPool pool(workers);
    std::atomic<bool> stop{false};
    std::vector<int> key_frames;
    for (const Seed& s : seeds) {
        for (const Anchor& a : s.keys) {
            key_frames.push_back(a.frame);
        }
    }
    const std::vector<int> frames = scan_frames(store, rules.detect_every, key_frames);
    // One step beyond the scans is kept for the work after scanning, so the count reaches total
    // only at the end.
    const int total = static_cast<int>(frames.size()) + 1;
    std::atomic<int> done{0};
    const auto tick = [&] {
        if (progress) {
            progress(std::min(done.load(), total), total);
        }
    };
    std::vector<std::vector<Detection>> found = find_faces(store, finder, frames, pool, stop, [&] {
        // Scans finish in any order, so progress jumps to half once they are all done.
        done = static_cast<int>(frames.size()) / 2; // the scans run in parallel
        tick();
    });
    store.wait_all();

    // The relation of face to head from the keyframes (the face under each user box), then
    // every face's head.
    std::map<int, size_t> scan_of;
    for (size_t i = 0; i < frames.size(); i++) {
        scan_of[frames[i]] = i;
    }
    for (const Seed& s : seeds) {
        for (const Anchor& a : s.keys) {
            // at() throws if a keyframe's frame is not among the scanned frames.
            const std::vector<Detection>& on = found[scan_of.at(a.frame)];
            const auto best =
                std::max_element(on.begin(), on.end(), [&](const Detection& x, const Detection& y) {
                    return iou(x.face, a.box) < iou(y.face, a.box);
                });
            if (best != on.end()) {
                // The face over each user box teaches the finder how a face maps to the user's
                // head box; this must come before to_user below.
                finder.learn(best->face, a.box);
            }
        }
    }
    PeopleResult result;
    result.scanned = static_cast<int>(frames.size());
    Associating associating(store, seeds, rules);
    for (size_t i = 0; i < frames.size(); i++) {
        for (Detection& d : found[i]) {
            d.head = finder.to_user(d.face);
        }
        result.scans_with_faces += found[i].empty() ? 0 : 1;
        // Scans are handed over in the order scan_frames returned them; the moved-from detections
        // are not used again.
        associating.scan(frames[i], std::move(found[i]));
    }
    const std::vector<Tracklet> tracklets = associating.done();
    const std::vector<std::vector<size_t>> members =
        gather(tracklets, seeds.size(), rules, result.people);

    std::vector<std::vector<Stretch>> stretches(members.size());
    for (size_t p = 0; p < members.size(); p++) {
        Person& person = result.people[p];
        person.least_faces = rules.least_faces;
        for (const size_t i : members[p]) {
            stretches[p].push_back(tracklets[i].heads);
            person.faces += tracklets[i].faces;
        }
        if (stretches[p].empty()) {
            continue;
        }
        // Stretches are ordered by start, but the ends may not be, hence the min and max over all
        // of them.
        person.first_seen = stretches[p].front().front().frame;
        person.last_seen = stretches[p].back().back().frame;
        for (const Stretch& s : stretches[p]) {
            person.first_seen = std::min(person.first_seen, s.front().frame);
            person.last_seen = std::max(person.last_seen, s.back().frame);
        }
        person.track = stretch_frames(store, stretches[p], rules);
    }
    follow_past_ends(store, result.people, stretches, rules, pool, stop, tick);
    for (Person& person : result.people) {
        if (person.track.frames.empty()) {
            // A person with no track still gets one entry per store frame, so the loops below can
            // index every frame.
            person.track.frames.resize(static_cast<size_t>(store.last() - store.first() + 1));
        }
        settings_from_nearest_key(person.track);
    }
    flag_crossings(result.people);
    for (Person& person : result.people) {
        for (int n = store.first(); n <= store.last(); n++) {
            FrameResult& r = person.track.frames[static_cast<size_t>(n - store.first())];
            // Reached frames that are not keyframes and follow a cut are flagged, and their
            // confidence is capped at 0.45.
            if (r.reached && !r.keyframe && n > store.first() && store.cut_before(n)) {
                r.flags |= flag_cut;
                r.confidence = std::min(r.confidence, 0.45);
            }
        }
    }
    // The final tick reports total of total.
    done = total;
    tick();
    return result;
}

} // namespace tools::tracking
