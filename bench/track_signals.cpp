// What each piece of evidence of the tracking engine is worth: every clip of the tracking tests
// (and the same clips drawn with other textures, paths and timing; those made from real
// photographs with another backdrop or turn) tracked with all the
// evidence, then with one piece taken away at a time, and with none of it (the two directions'
// disagreement alone, blended from IoU 0.5, as the engine once decided). Prints per clip and
// variant the frames covered, the share of the uncovered frames the flags name, and the share
// of the covered frames flagged all the same.
//
//   track_signals [VARIANTS] [all]   (default 2: each fixture as drawn and one other drawing;
//                                     "all": all the evidence only, no piece taken away)
//   track_signals real               (the fixtures made from real photographs, all the evidence:
//                                     the figures the README reports)
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/track_clips.h"
#include "tests/track_real.h"

namespace {

using tools::tracking::EngineOptions;

struct Evidence {
    const char* name;
    std::function<void(EngineOptions&)> change;
};

const std::vector<Evidence>& evidence()
{
    static const std::vector<Evidence> all = {
        {"all evidence", [](EngineOptions&) {}},
        {"no second tracker", [](EngineOptions& o) { o.second.clear(); }},
        {"no looks", [](EngineOptions& o) { o.looks = false; }},
        {"no forward-backward check", [](EngineOptions& o) { o.check_rules.below = 0; }},
        {"no outline", [](EngineOptions& o) { o.outlines = false; }},
        {"blend from IoU 0.5", [](EngineOptions& o) { o.merge_rules.blend_iou = 0.5; }},
        {"no flags next to flagged runs",
         [](EngineOptions& o) { o.merge_rules.neighbour_below = o.merge_rules.flag_below; }},
        {"disagreement alone",
         [](EngineOptions& o) {
             o.second.clear();
             o.looks = false;
             o.check_rules.below = 0;
             o.outlines = false;
             o.merge_rules.blend_iou = 0.5;
             o.merge_rules.neighbour_below = o.merge_rules.flag_below;
         }},
    };
    return all;
}

bool all_only = false;

void study(const test::Fixture& f, int variant)
{
    for (const Evidence& e : evidence()) {
        if (all_only && &e != &evidence().front()) {
            break;
        }
        EngineOptions options;
        e.change(options);
        const test::Tracked t = test::track_clip(f.clip, f.key_frames, options);
        std::printf("| %s | %d | %s | %.1f | %.1f | %.1f | %zu | %.2f |\n", f.name, variant, e.name,
                    100 * t.coverage, 100 * t.named(), 100 * t.false_alarms(), t.uncovered.size(),
                    t.mask_per_object);
        std::fflush(stdout);
    }
}

// The second object near: variant 0 in front of the keyed box, 1 behind it.
test::Fixture second_object(int variant) { return test::second_object_near(variant); }

void print_header()
{
    std::printf("| clip | drawing | evidence | covered %% | misses named %% | covered frames "
                "flagged %% | uncovered frames | mask / object "
                "|\n|---|---:|---|---:|---:|---:|---:|---:|\n");
}

// The fixtures made from real photographs, as the tests draw them, with all the evidence.
void real_only()
{
    all_only = true;
    print_header();
    study(test::turning_box(0), 0); // over leuvenA
    study(test::turning_box(1), 1); // over building
    study(test::large_box(0), 0);
    study(test::cut_between_rooms(), 0);
    study(second_object(0), 0);
    study(second_object(1), 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "real") {
        real_only();
        return 0;
    }
    const int variants = argc > 1 ? std::atoi(argv[1]) : 2;
    all_only = argc > 2 && std::string(argv[2]) == "all";
    if (argc > 3 || variants < 1 || (argc > 2 && !all_only)) {
        std::fprintf(stderr, "usage: track_signals [VARIANTS] [all] | track_signals real\n");
        return 2;
    }
    const std::vector<std::function<test::Fixture(int)>> fixtures = {
        test::behind_occluder,   test::lookalike_crossing, test::fast_zoom,
        test::leaves_background, test::turning_box,        test::large_box};
    print_header();
    for (int variant = 0; variant < variants; variant++) {
        for (const auto& make : fixtures) {
            study(make(variant), variant);
        }
    }
    const test::Fixture hard{
        "hard patch clip", test::patch_clip(test::hard_plan()), {0, 60, 120, 180}};
    study(hard, 0);
    study(test::cut_between_rooms(), 0);
    study(second_object(0), 0);
    study(second_object(1), 1);
    return 0;
}
