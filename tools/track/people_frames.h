// The frames of one person of vlptv track --faces, from the heads found: the heads as found,
// the gaps between them bridged evenly, and a tracker following the head past the first and
// last face of each stretch (as the person comes in, leaves the picture or turns away); and
// the frames where two people's heads overlap, flagged in both.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "tools/common/workers.h"
#include "tools/track/people.h"

namespace tools::tracking {

// A head a person's track holds on one frame: a face found, or the user's keyframe.
struct Head {
    int frame = 0;
    Box box; // video pixels
    bool user = false;
    int settings = -1;
};
// One stretch of a person's track, heads in frame order, without a shot cut inside.
using Stretch = std::vector<Head>;

// The person's frames over the store's range: the heads of every stretch, the frames between
// two heads moved evenly from one to the other (flagged lost when they are more than
// rules.lost_gap apart); anchors: the heads. Frames before and after each stretch are left to
// follow_past_ends.
EngineResult stretch_frames(const FrameStore& store, const std::vector<Stretch>& stretches,
                            const PeopleRules& rules);

// Follows each person's head from the ends of its stretches with a tracker, up to
// rules.follow_past frames, never across a shot cut nor into frames the person has; stops
// where the tracker gives up or the box leaves the picture. Frames so reached have confidence
// 0.7 (their margin grows a little). The tasks run on pool.
void follow_past_ends(const FrameStore& store, std::vector<Person>& people,
                      const std::vector<std::vector<Stretch>>& stretches, const PeopleRules& rules,
                      WorkerPool& pool, std::atomic<bool>& stop, const std::function<void()>& tick);

// Frames where the head boxes of two people overlap: flagged heads overlap in both (the
// tracker may have taken one for the other there), with confidence at most 0.45.
void flag_crossings(std::vector<Person>& people);

// Each reached frame that is not a keyframe takes the settings of the nearest keyframe of the
// person (none when it has none).
void settings_from_nearest_key(EngineResult& track);

} // namespace tools::tracking
