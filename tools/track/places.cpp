/*
 * Scores two candidate boxes on one frame as the tracked object and reports which box wins and how
 * firmly. A box's score is its best overlap with a followed outline that is not apart from it,
 * plus a clamped look score. outlines_at gathers those outlines, and second_object_near detects a
 * separate thing overlapping a box.
 */
#include "tools/track/places.h"

#include <algorithm>
#include <cmath>

namespace tools::tracking {

double object_evidence(const Sighting& place, const std::vector<Box>& outlines)
{
    double outline = 0;
    for (const Box& o : outlines) {
        // An outline apart from the box says nothing for it (it may itself have gone astray).
        if (!apart(o, place.box, 0.3)) {
            outline = std::max(outline, iou(o, place.box));
        }
    }
    // A look at -1 or below is unknown and adds nothing; other looks are clamped to 0..1, so the
    // evidence lies in 0..2.
    const double look = place.look <= -1 ? 0.0 : std::clamp(place.look, 0.0, 1.0);
    return outline + look;
}

Choice choose_object(const Sighting& first, const Sighting& other, const std::vector<Box>& outlines,
                     double clear_outline, double clear_lead)
{
    const double a = object_evidence(first, outlines), b = object_evidence(other, outlines);
    const Sighting& kept = a >= b ? first : other;
    double agreement = 0;
    for (const Box& o : outlines) {
        // Agreement counts every outline, including those apart from the kept box, unlike the
        // evidence.
        agreement = std::max(agreement, iou(o, kept.box));
    }
    bool known = first.look > -1 || other.look > -1;
    for (const Box& o : outlines) {
        known = known || !apart(o, first.box, 0.3) || !apart(o, other.box, 0.3);
    }
    const bool clear = known && agreement >= clear_outline && std::abs(a - b) >= clear_lead;
    // decided needs only known evidence and the lead. For example, a = 1.2 and b = 0.8 is decided,
    // and it is clear too if agreement is at least clear_outline.
    return Choice{a >= b, clear, known, known && std::abs(a - b) >= clear_lead};
}

std::vector<Box> outlines_at(const TrackRun* forward, const TrackRun* backward, int n)
{
    std::vector<Box> out;
    for (const TrackRun* run : {forward, backward}) {
        if (run != nullptr) {
            if (const std::optional<Box> o = run->outline_at(n)) {
                out.push_back(*o);
            }
        }
    }
    return out;
}

bool second_object_near(const Step& s, const Box& box, double apart_iou)
{
    const auto near = [&](const Box& other) {
        return apart(other, box, apart_iou) && (other & box).area() > 0;
    };
    return (s.trusted && near(s.main.box)) || (s.second && near(s.second->box));
}

} // namespace tools::tracking
