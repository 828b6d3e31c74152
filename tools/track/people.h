// vlptv track --faces: every person's head followed through the video, one track per person.
// Faces are found every few frames (detections.h); each frame's faces are given to the tracks
// by cost (where the track's course leads, and how alike the face looks), greedily from the
// cheapest pair; a track carried over a few frames without its face is bridged, and one whose
// face stays away longer ends. A later track whose face looks like that of a person no longer
// seen is that person come back; one that looks different is a new person. Keyframes given with
// a name hold their person's track to the face under them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/track/engine.h"

namespace tools::tracking {

class FaceFinder;

struct PeopleRules {
    int detect_every = 3; // frames between scans for faces
    // A track not given a face for more frames than this ends (the person has gone, or is
    // hidden too long to guess the way), and a gap in it longer than lost_gap is flagged lost.
    int longest_gap = 24;
    int lost_gap = 7;
    // A face is given to a track only when its centre lies at most `reach` head widths from
    // where the track's course leads, and its size is within a factor `size_step`.
    double reach = 1.0;
    double size_step = 1.6;
    // How unlike (looks_distance) a face may look to be taken for a person no longer seen: the
    // same face in the same light measures 0.1 to 0.3, two people 0.4 and more.
    double same_looks = 0.35;
    // A person seen on fewer scans than this (and keyed by no keyframe) gets no table: one
    // or two detections are too few to tell a face from a pattern that looks like one.
    int least_faces = 3;
    // Frames a tracker follows a head past its first and last faces found (as it enters or
    // leaves the picture, or turns away).
    int follow_past = 24;
};

// A person the user keyed: the keyframes given with one name (or without a name).
struct Seed {
    std::string name;
    std::vector<Anchor> keys; // user boxes; settings index the caller's keyframes of the seed
};

// How a person's track came back after a gap: the face found again looked alike.
struct Return {
    int frame = 0;
    double distance = 0; // looks_distance to the person's face before
};

struct Person {
    int seed = -1;      // the Seed keyed, or -1 for a person found by faces alone
    EngineResult track; // frames of the store, first..last; anchors: its faces and keyframes
    int faces = 0;      // scans that found its face
    int first_seen = 0, last_seen = 0;
    std::vector<Return> returns;
    // Set when the person first appeared after another one had gone, and looked different
    // from the nearest-looking of those: that person's index, and the distance.
    int unlike = -1;
    double unlike_distance = 0;
    bool enough() const;
    int least_faces = 3;
};

struct PeopleResult {
    std::vector<Person> people; // in the order first seen (keyed ones as their seeds, first)
    int scanned = 0;            // frames scanned for faces
    int scans_with_faces = 0;
};

// Tracks every person through the store's frames. Keyframes of a seed must lie inside the
// store's frames; two seeds may key the same frame. progress(done, total) as run_engine.
PeopleResult track_people(const FrameStore& store, FaceFinder& finder,
                          const std::vector<Seed>& seeds, const PeopleRules& rules = {},
                          int threads = 0, const std::function<void(int, int)>& progress = {});

} // namespace tools::tracking
