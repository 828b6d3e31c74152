#include "tools/track/merge.h"

#include <algorithm>
#include <optional>

#include "tools/track/places.h"

namespace tools::tracking {

namespace {

// True when the run ended for `why` before reaching frame n.
bool ended_before(const TrackRun* run, TrackRun::End why, int n)
{
    return run != nullptr && run->end == why && (n - run->end_frame) * run->step >= 0;
}

// 0 at `unlike`, 1 at `sure`, in between evenly; 1 for an unknown look.
double look_confidence(double look, const MergeRules& rules)
{
    if (look <= -1) {
        return 1;
    }
    return std::clamp((look - rules.unlike) / (rules.sure - rules.unlike), 0.0, 1.0);
}

// The evidence of one frame, and what it makes of the box.
struct Judged {
    bool held = false; // a trusted box of either direction
    Box box;
    int settings = -1;
    double confidence = 1;
    unsigned doubts = 0; // what fell below the flag line
    unsigned weak = 0;   // what fell below the line of frames next to flagged ones
};

void doubt(Judged& j, double confidence, unsigned why, const MergeRules& rules)
{
    j.confidence = std::min(j.confidence, confidence);
    if (confidence < rules.flag_below) {
        j.doubts |= why;
    }
    if (confidence < rules.neighbour_below) {
        j.weak |= why;
    }
}

// A frame where two boxes lay apart and one was kept: flagged for `why`. A clear choice leaves
// the confidence to the rest of the evidence (its margin does not grow towards the other
// thing); a guess is as unsure as two places make it.
void two_places(Judged& j, const Choice& choice, unsigned why, const MergeRules& rules)
{
    if (choice.clear) {
        j.doubts |= why;
        j.weak |= why;
    } else {
        doubt(j, 0.3, why, rules);
    }
}

// Whether a run, next to the keyframe at its far end, holds the box the user drew there.
bool arrives(const TrackRun* run, const Anchor* far)
{
    if (far == nullptr || !far->user || run == nullptr) {
        return false;
    }
    const int next_to = far->frame - run->step;
    return run->has(next_to) && run->at(next_to).trusted &&
           iou(run->at(next_to).main.box, far->box) >= 0.5;
}

// The direction whose run arrives at the other keyframe when the other's does not; null when
// both or neither do.
const TrackRun* arriving(const Anchor* a, const TrackRun* forward, const Anchor* b,
                         const TrackRun* backward)
{
    const bool f = arrives(forward, b), k = arrives(backward, a);
    return f == k ? nullptr : f ? forward : backward;
}

// Where the two directions met: frames both reached with boxes that overlap (IoU at least
// rules.meet_iou), the object and what drew a tracker off it passing each other.
struct Meetings {
    std::vector<int> frames; // sorted
    bool before(int n) const { return !frames.empty() && frames.front() < n; }
    bool after(int n) const { return !frames.empty() && frames.back() > n; }
};

Meetings meetings(const TrackRun* forward, const TrackRun* backward, int lo, int hi,
                  const MergeRules& rules)
{
    Meetings m;
    for (int n = lo; n <= hi; n++) {
        if (forward != nullptr && backward != nullptr && forward->has(n) && backward->has(n) &&
            iou(forward->at(n).main.box, backward->at(n).main.box) >= rules.meet_iou) {
            m.frames.push_back(n);
        }
    }
    return m;
}

Judged judge(const Anchor* a, const TrackRun* forward, const Anchor* b, const TrackRun* backward,
             int n, const TrackRun* arrived, const Meetings& met, const MergeRules& rules)
{
    Judged j;
    const Step* f = forward != nullptr && forward->has(n) ? &forward->at(n) : nullptr;
    const Step* k = backward != nullptr && backward->has(n) ? &backward->at(n) : nullptr;
    if (f != nullptr && k != nullptr && f->trusted && k->trusted &&
        apart(f->main.box, k->main.box, rules.apart_iou)) {
        // The two directions hold different things. The one that went astray is the one that
        // does not arrive at the other keyframe while the other does; or else the one that has
        // left the other after they met on the way (a look-alike crossing the object draws a
        // tracker off where the two meet).
        if (arrived != nullptr) {
            (arrived == forward ? k : f) = nullptr;
        } else if (met.before(n) != met.after(n)) {
            (met.before(n) ? f : k) = nullptr;
        }
    }
    const Step* fm = f != nullptr && f->trusted ? f : nullptr;
    const Step* km = k != nullptr && k->trusted ? k : nullptr;
    // The nearer anchor's settings; ties go to the earlier one.
    const bool a_nearer = a != nullptr && (b == nullptr || n - a->frame <= b->frame - n);
    if (fm == nullptr && km == nullptr) {
        return j;
    }
    j.held = true;
    double look = -1;
    // The object's outline as followed from either anchor: where two boxes lie apart, the one
    // on the keyframes' object is kept (places.h), not the box around both; only where neither
    // the looks nor the outline tell them apart are both taken in (flagged).
    const std::vector<Box> outlines = outlines_at(forward, backward, n);
    if (fm != nullptr && km != nullptr) {
        const double overlap = iou(fm->main.box, km->main.box);
        j.settings = a_nearer ? a->settings : b->settings;
        look = std::max(fm->main.look, km->main.look);
        if (overlap >= rules.blend_iou) {
            const double wa = static_cast<double>(b->frame - n) / (b->frame - a->frame);
            j.box = blend(fm->main.box, km->main.box, wa);
        } else if (apart(fm->main.box, km->main.box, rules.apart_iou)) {
            // Two places: both like the object is a look-alike's doing; else they just differ.
            // The box stays on the one the evidence puts the object in (the nearer anchor's on
            // a tie), and the frame is flagged.
            const Step* near = a_nearer ? fm : km;
            const Step* far = a_nearer ? km : fm;
            const Choice choice = choose_object(near->main, far->main, outlines);
            const Step* kept = choice.first ? near : far;
            if (choice.decided) {
                j.box = kept->main.box;
                j.settings = kept == fm ? a->settings : b->settings;
                look = kept->main.look;
            } else {
                j.box = enclosing(fm->main.box, km->main.box); // nothing tells them apart
            }
            const bool both_like = fm->main.look >= rules.sure && km->main.look >= rules.sure;
            two_places(j, choice, both_like ? flag_other_object : flag_disagree, rules);
        } else {
            j.box = enclosing(fm->main.box, km->main.box);
        }
    } else {
        const Step* one = fm != nullptr ? fm : km;
        j.box = one->main.box;
        j.settings = fm != nullptr ? a->settings : b->settings;
        look = one->main.look;
        // Followed one way: by design before the first and after the last anchor, else because
        // the other direction stopped at a cut or lost the object (but this one holds it).
        if ((fm != nullptr ? backward : forward) != nullptr) {
            doubt(j, 0.8, flag_one_way, rules);
        }
    }
    // A main tracker put back on the second's box after leaping away: a judgement on the
    // object's course, worth a look on that frame.
    for (const Step* s : {fm, km}) {
        if (s != nullptr && s->leapt) {
            doubt(j, 0.45, flag_other_object, rules);
        }
    }
    // A second tracker elsewhere: enclosed when its box looks like the object and overlaps the
    // box; where it lies apart (on another thing) the box is kept on the one the evidence puts
    // the object in, and the frame flagged.
    for (const Step* s : {f, k}) {
        if (s == nullptr || !s->second) {
            continue;
        }
        const Sighting& second = *s->second;
        const bool likely = second.look <= -1 || second.look >= rules.sure;
        if (likely && apart(second.box, j.box, rules.apart_iou)) {
            const Choice choice = choose_object(Sighting{j.box, look}, second, outlines);
            if (!choice.decided) {
                j.box = enclosing(j.box, second.box); // nothing tells them apart
                if (choice.known) {
                    j.doubts |= flag_other_object; // a second object alike: worth a look
                }
            } else {
                if (!choice.first) {
                    j.box = second.box;
                    look = second.look;
                }
                two_places(j, choice, flag_other_object, rules);
            }
        } else if (likely && iou(second.box, j.box) < rules.blend_iou) {
            j.box = enclosing(j.box, second.box);
        }
        if (s->trusted && apart(second.box, s->main.box, rules.apart_iou)) {
            doubt(j, 0.4, flag_disagree, rules);
        }
    }
    doubt(j, look_confidence(look, rules), flag_looks_different, rules);
    // A tracker on another thing over part of the box kept: a second object near the tracked
    // one, worth a look whether or not the box was drawn off. Flagged, the box and its margin
    // as they are.
    for (const Step* s : {f, k}) {
        if (s != nullptr && second_object_near(*s, j.box, rules.apart_iou)) {
            j.doubts |= flag_other_object;
        }
    }
    return j;
}

// The object's outline on frame n as followed from the nearer anchor, else from the other.
std::optional<Box> outline_of(const Anchor* a, const TrackRun* forward, const Anchor* b,
                              const TrackRun* backward, int n)
{
    const std::optional<Box> from_a = forward != nullptr ? forward->outline_at(n) : std::nullopt;
    const std::optional<Box> from_b = backward != nullptr ? backward->outline_at(n) : std::nullopt;
    const bool a_nearer = a != nullptr && (b == nullptr || n - a->frame <= b->frame - n);
    if (from_a && from_b) {
        return a_nearer ? from_a : from_b;
    }
    return from_a ? from_a : from_b;
}

} // namespace

void merge_outlines(const Anchor* a, const TrackRun* forward, const Anchor* b,
                    const TrackRun* backward, int lo, int hi, std::vector<std::optional<Box>>& out,
                    int first)
{
    for (int n = lo; n <= hi; n++) {
        out.at(static_cast<size_t>(n - first)) = outline_of(a, forward, b, backward, n);
    }
}

void merge_between(const Anchor* a, const TrackRun* forward, const Anchor* b,
                   const TrackRun* backward, int lo, int hi, std::vector<FrameResult>& out,
                   int first, const MergeRules& rules)
{
    if (hi < lo) {
        return;
    }
    const TrackRun* arrived = arriving(a, forward, b, backward);
    const Meetings met = meetings(forward, backward, lo, hi, rules);
    std::vector<Judged> judged;
    for (int n = lo; n <= hi; n++) {
        judged.push_back(judge(a, forward, b, backward, n, arrived, met, rules));
    }
    // The frames held on either side of each stretch where nothing holds the object: the
    // anchors themselves bound the stretch.
    const auto held_box = [&](int n) -> std::optional<std::pair<Box, int>> {
        if (a != nullptr && n == a->frame) {
            return std::pair{a->box, a->settings};
        }
        if (b != nullptr && n == b->frame) {
            return std::pair{b->box, b->settings};
        }
        if (n >= lo && n <= hi && judged[static_cast<size_t>(n - lo)].held) {
            const Judged& j = judged[static_cast<size_t>(n - lo)];
            return std::pair{j.box, j.settings};
        }
        return std::nullopt;
    };
    const auto reaches = [](const TrackRun* run, int n) { return run != nullptr && run->has(n); };
    const auto cut_between = [&](int x, int y) {
        // A run stopped at a cut between frames x and y (exclusive of x).
        for (const TrackRun* run : {forward, backward}) {
            if (run != nullptr && run->end == TrackRun::End::cut && run->end_frame > x &&
                run->end_frame <= y) {
                return true;
            }
        }
        return false;
    };
    // For every frame, the nearest frame held at or before it and at or after it (lo - 1 and
    // hi + 1 for none, where the anchors may hold it), found in one pass each way.
    const size_t span = static_cast<size_t>(hi - lo + 1);
    std::vector<int> held_before(span), held_after(span);
    for (int n = lo, last_held = lo - 1; n <= hi; n++) {
        if (judged[static_cast<size_t>(n - lo)].held) {
            last_held = n;
        }
        held_before[static_cast<size_t>(n - lo)] = last_held;
    }
    for (int n = hi, next_held = hi + 1; n >= lo; n--) {
        if (judged[static_cast<size_t>(n - lo)].held) {
            next_held = n;
        }
        held_after[static_cast<size_t>(n - lo)] = next_held;
    }
    for (int n = lo; n <= hi; n++) {
        FrameResult& r = out.at(static_cast<size_t>(n - first));
        Judged& j = judged[static_cast<size_t>(n - lo)];
        if (j.held) {
            r.reached = true;
            r.box = j.box;
            r.settings = j.settings;
            r.confidence = j.confidence;
            r.flags |= j.doubts;
            r.weak_flags |= j.weak;
            continue;
        }
        // Nothing holds the object: moved evenly between the frames held before and after,
        // when there are both and no cut between them.
        const int before = held_before[static_cast<size_t>(n - lo)];
        const int after = held_after[static_cast<size_t>(n - lo)];
        const auto from = held_box(before), to = held_box(after);
        const bool reached = reaches(forward, n) || reaches(backward, n);
        if (from && to && !cut_between(before, after)) {
            // With whatever the trackers still follow there, looking unlike the object or not.
            const double w = static_cast<double>(after - n) / (after - before);
            r.reached = true;
            r.box = blend(from->first, to->first, w);
            for (const TrackRun* run : {forward, backward}) {
                if (reaches(run, n)) {
                    r.box = enclosing(r.box, run->at(n).main.box);
                }
            }
            r.settings = n - before <= after - n ? from->second : to->second;
            r.confidence = 0;
            // Lost where no tracker follows anything; where one still does, its box looks
            // unlike the object.
            r.flags |= reached ? flag_looks_different : flag_lost;
        } else if (reached) {
            // Followed, but by a tracker whose box looks unlike the object: the box is kept,
            // with the last one held when there is one.
            const Step& s = reaches(forward, n) ? forward->at(n) : backward->at(n);
            r.reached = true;
            r.box = from ? enclosing(from->first, s.main.box) : s.main.box;
            r.settings = reaches(forward, n) ? a->settings : b->settings;
            r.confidence = 0;
            r.flags |= flag_looks_different;
        } else {
            r.reached = false;
            r.flags |= flag_not_reached;
            if (ended_before(forward, TrackRun::End::lost, n) ||
                ended_before(backward, TrackRun::End::lost, n)) {
                r.flags |= flag_lost;
            }
        }
    }
}

void flag_neighbours(std::vector<FrameResult>& frames)
{
    // Outward from each run: forward over the frames after it, backward over those before.
    const auto spread = [&](size_t to, size_t from) {
        FrameResult& r = frames[to];
        if (r.flags == 0 && r.weak_flags != 0 && frames[from].flags != 0) {
            r.flags = r.weak_flags;
        }
    };
    for (size_t i = 1; i < frames.size(); i++) {
        spread(i, i - 1);
    }
    for (size_t i = frames.size(); i-- > 1;) {
        spread(i - 1, i);
    }
}

std::vector<FrameResult> merge_runs(const std::vector<Anchor>& anchors,
                                    const std::vector<TrackRun>& forward,
                                    const std::vector<TrackRun>& backward, int first, int last,
                                    const MergeRules& rules)
{
    std::vector<FrameResult> out(static_cast<size_t>(last - first + 1));
    for (size_t i = 0; i < anchors.size(); i++) {
        const Anchor& a = anchors[i];
        FrameResult& r = out[static_cast<size_t>(a.frame - first)];
        r.reached = true;
        r.keyframe = a.user;
        r.box = a.box;
        r.settings = a.settings;
        const Anchor* b = i + 1 < anchors.size() ? &anchors[i + 1] : nullptr;
        merge_between(&a, &forward[i], b, b ? &backward[i + 1] : nullptr, a.frame + 1,
                      b ? b->frame - 1 : last, out, first, rules);
    }
    if (anchors.empty()) {
        merge_between(nullptr, nullptr, nullptr, nullptr, first, last, out, first, rules);
    } else {
        merge_between(nullptr, nullptr, &anchors[0], &backward[0], first, anchors[0].frame - 1, out,
                      first, rules);
    }
    return out;
}

std::vector<std::optional<Box>> outlines_of_runs(const std::vector<Anchor>& anchors,
                                                 const std::vector<TrackRun>& forward,
                                                 const std::vector<TrackRun>& backward, int first,
                                                 int last)
{
    std::vector<std::optional<Box>> out(static_cast<size_t>(last - first + 1));
    for (size_t i = 0; i < anchors.size(); i++) {
        const Anchor* b = i + 1 < anchors.size() ? &anchors[i + 1] : nullptr;
        merge_outlines(&anchors[i], &forward[i], b, b ? &backward[i + 1] : nullptr,
                       anchors[i].frame + 1, b ? b->frame - 1 : last, out, first);
    }
    if (!anchors.empty()) {
        merge_outlines(nullptr, nullptr, &anchors[0], &backward[0], first, anchors[0].frame - 1,
                       out, first);
    }
    return out;
}

} // namespace tools::tracking
