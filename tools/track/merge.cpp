#include "tools/track/merge.h"

namespace tools::tracking {

namespace {

// True when the run ended for `why` before reaching frame n.
bool ended_before(const TrackRun* run, TrackRun::End why, int n)
{
    return run != nullptr && run->end == why && (n - run->end_frame) * run->step >= 0;
}

} // namespace

void merge_between(const Anchor* a, const TrackRun* forward, const Anchor* b,
                   const TrackRun* backward, int lo, int hi, std::vector<FrameResult>& out,
                   int first)
{
    for (int n = lo; n <= hi; n++) {
        FrameResult& r = out.at(static_cast<size_t>(n - first));
        const bool f = forward != nullptr && forward->has(n);
        const bool k = backward != nullptr && backward->has(n);
        // The nearer anchor's settings; ties go to the earlier one.
        const bool a_nearer = a != nullptr && (b == nullptr || n - a->frame <= b->frame - n);
        if (f && k) {
            const Box& fb = forward->at(n);
            const Box& bb = backward->at(n);
            r.reached = true;
            r.settings = a_nearer ? a->settings : b->settings;
            if (iou(fb, bb) >= 0.5) {
                const double wa = static_cast<double>(b->frame - n) / (b->frame - a->frame);
                r.box = blend(fb, bb, wa);
            } else {
                r.box = enclosing(fb, bb);
                r.flags |= flag_disagree;
            }
        } else if (f || k) {
            r.reached = true;
            r.box = f ? forward->at(n) : backward->at(n);
            r.settings = f ? a->settings : b->settings;
            const TrackRun* other = f ? backward : forward;
            if (ended_before(other, TrackRun::End::lost, n)) {
                r.flags |= flag_lost;
            } else if (ended_before(other, TrackRun::End::cut, n)) {
                r.flags |= flag_one_way;
            }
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

std::vector<FrameResult> merge_runs(const std::vector<Anchor>& anchors,
                                    const std::vector<TrackRun>& forward,
                                    const std::vector<TrackRun>& backward, int first, int last)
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
                      b ? b->frame - 1 : last, out, first);
    }
    if (anchors.empty()) {
        merge_between(nullptr, nullptr, nullptr, nullptr, first, last, out, first);
    } else {
        merge_between(nullptr, nullptr, &anchors[0], &backward[0], first, anchors[0].frame - 1, out,
                      first);
    }
    return out;
}

} // namespace tools::tracking
