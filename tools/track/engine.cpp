#include "tools/track/engine.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tools/common/workers.h"
#include "tools/track/faces.h"
#include "tools/track/outline.h"
#include "tools/track/schedule.h"

namespace tools::tracking {

namespace {

// The runs from each anchor (sorted by frame): forward[i] towards anchors[i + 1], backward[i]
// back towards anchors[i - 1].
struct Runs {
    std::vector<Anchor> anchors;
    std::vector<TrackRun> forward, backward;
};

class Engine {
  public:
    Engine(const FrameStore& store, const EngineOptions& options, int threads)
        : store_(store), opt_(options), pool_(static_cast<unsigned>(threads))
    {
    }

    EngineResult run(std::vector<Anchor> keys, const std::function<void(int, int)>& progress);

  private:
    // The keyframes in frame order; std::invalid_argument for one outside the frames or two on
    // one frame.
    std::vector<Anchor> checked(std::vector<Anchor> keys) const;
    // Forward and backward from every keyframe to its neighbours (or the ends).
    Runs runs_between(std::vector<Anchor> keys);
    // With faces: the frames cut into stretches at keyframes and shot cuts, each chained forward
    // on its own from its keyframe or the first face found, then every anchor found followed
    // backward.
    Runs runs_from_faces(const std::vector<Anchor>& keys);
    // Forward through frames s..e from `start` (or the first face found); each detection far
    // from the track starts a new anchor.
    void chain(int s, int e, std::optional<Anchor> start, int settings,
               std::vector<std::pair<Anchor, TrackRun>>& found);
    // The short forward-backward check on the frames the evidence left unsure: a run that
    // fails it has perhaps jumped onto another object.
    void check_unsure(const Runs& runs, std::vector<FrameResult>& frames);
    // The frames whose shot starts on them, but keyframes, flagged as cuts; with faces, runs
    // that stop at a cut are not flagged as one-way (the detector checked each track).
    void flag_cuts(std::vector<FrameResult>& frames) const;

    // How runs go from anchor `own` towards the keyframe `far` (either may be null).
    Follow follow_from(const Anchor* own, const Anchor* far);
    // A run from `from` towards limit, with the object's outline followed as far as it went.
    TrackRun run_from(const Anchor* from, const Anchor* far, int limit, int step);
    // The faces on frame n as the user's boxes, video pixels, largest first.
    std::vector<Box> detect(int n);
    // A detection away from the track at box on frame n: the anchor to restart from.
    std::optional<Anchor> drifted(int n, const Box& box, int settings);
    void learn_relation(const std::vector<Anchor>& keys);
    void run_all(std::vector<Task> tasks);

    const FrameStore& store_;
    const EngineOptions& opt_;
    WorkerPool pool_;
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0};
    std::function<void()> tick_;
    std::mutex check_mutex_;
};

Follow Engine::follow_from(const Anchor* own, const Anchor* far)
{
    Follow how{
        store_, opt_.trackers, opt_.tracker, opt_.second, stop_, done_, {}, {}, opt_.run_rules, {},
        0};
    const auto look = [&](const Anchor* a) {
        return a != nullptr && opt_.looks
                   ? KeyLook(store_.frame(a->frame), store_.to_tracker(a->box))
                   : KeyLook();
    };
    how.own = look(own);
    how.far = look(far != nullptr && far->user ? far : nullptr);
    return how;
}

TrackRun Engine::run_from(const Anchor* from, const Anchor* far, int limit, int step)
{
    TrackRun run = follow(follow_from(from, far), *from, limit, step);
    if (opt_.outlines) {
        const int reached = run.start + run.step * static_cast<int>(run.steps.size());
        run.outline = follow_outline(store_, from->frame, from->box, reached, step, stop_);
    }
    return run;
}

std::vector<Anchor> Engine::checked(std::vector<Anchor> keys) const
{
    std::sort(keys.begin(), keys.end(),
              [](const Anchor& a, const Anchor& b) { return a.frame < b.frame; });
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i].frame < store_.first() || keys[i].frame > store_.last() ||
            (i > 0 && keys[i].frame == keys[i - 1].frame)) {
            throw std::invalid_argument("run_engine: keyframe outside the frames or repeated");
        }
    }
    return keys;
}

void Engine::run_all(std::vector<Task> tasks) { run_tasks(pool_, std::move(tasks), stop_, tick_); }

Runs Engine::runs_between(std::vector<Anchor> keys)
{
    Runs runs;
    runs.anchors = std::move(keys);
    const std::vector<Anchor>& anchors = runs.anchors;
    runs.forward.resize(anchors.size());
    runs.backward.resize(anchors.size());
    std::vector<Task> tasks;
    for (size_t i = 0; i < anchors.size(); i++) {
        const int prev = i > 0 ? anchors[i - 1].frame + 1 : store_.first();
        const int next = i + 1 < anchors.size() ? anchors[i + 1].frame - 1 : store_.last();
        const Anchor* before = i > 0 ? &anchors[i - 1] : nullptr;
        const Anchor* after = i + 1 < anchors.size() ? &anchors[i + 1] : nullptr;
        tasks.push_back({anchors[i].frame, [&, i, prev, before] {
                             runs.backward[i] = run_from(&anchors[i], before, prev, -1);
                         }});
        tasks.push_back({next, [&, i, next, after] {
                             runs.forward[i] = run_from(&anchors[i], after, next, +1);
                         }});
    }
    run_all(std::move(tasks));
    return runs;
}

std::vector<Box> Engine::detect(int n)
{
    std::vector<Box> faces = opt_.faces->find_all(store_.frame(n));
    for (Box& face : faces) {
        face = opt_.faces->to_user(store_.to_video(face));
    }
    return faces;
}

std::optional<Anchor> Engine::drifted(int n, const Box& box, int settings)
{
    // The face that overlaps the track most; when it overlaps too little the track restarts
    // on it, or on the largest face when none overlaps at all.
    const std::vector<Box> faces = detect(n);
    const auto best = std::max_element(faces.begin(), faces.end(), [&](const Box& a, const Box& b) {
        return iou(a, box) < iou(b, box);
    });
    if (best == faces.end() || iou(*best, box) >= opt_.restart_iou) {
        return std::nullopt;
    }
    return Anchor{n, iou(*best, box) > 0 ? *best : faces.front(), false, settings};
}

void Engine::learn_relation(const std::vector<Anchor>& keys)
{
    // On each user keyframe, the face that overlaps the user's box most.
    for (const Anchor& k : keys) {
        std::vector<Box> faces = opt_.faces->find_all(store_.frame(k.frame));
        for (Box& face : faces) {
            face = store_.to_video(face);
        }
        const auto best =
            std::max_element(faces.begin(), faces.end(), [&](const Box& a, const Box& b) {
                return iou(a, k.box) < iou(b, k.box);
            });
        if (best != faces.end()) {
            opt_.faces->learn(*best, k.box);
        }
    }
}

void Engine::chain(int s, int e, std::optional<Anchor> start, int settings,
                   std::vector<std::pair<Anchor, TrackRun>>& found)
{
    std::optional<Anchor> current = std::move(start);
    int pos = s;
    while (pos <= e) {
        if (!current) {
            for (int n = pos; n <= e && !current; n += opt_.detect_every) {
                if (stop_) {
                    throw Stopped{};
                }
                if (const std::vector<Box> faces = detect(n); !faces.empty()) {
                    current = Anchor{n, faces.front(), false, settings};
                }
            }
            if (!current) {
                return;
            }
        }
        Follow checking = follow_from(&*current, nullptr);
        checking.check = [&](int n, const Box& box) { return drifted(n, box, settings); };
        checking.check_every = opt_.detect_every;
        TrackRun run = follow(checking, *current, e, +1);
        const int end = run.end_frame;
        std::optional<Anchor> next = run.next;
        const bool lost = run.end != TrackRun::End::limit;
        found.emplace_back(*current, std::move(run));
        current = next;
        if (next) {
            pos = next->frame;
        } else if (lost) {
            pos = end; // look for the face again from the frame the track gave up on
        } else {
            return;
        }
    }
}

Runs Engine::runs_from_faces(const std::vector<Anchor>& keys)
{
    const int first = store_.first(), last = store_.last();
    store_.wait_all();
    learn_relation(keys);
    std::vector<int> starts{first};
    std::map<int, const Anchor*> user;
    for (const Anchor& k : keys) {
        user[k.frame] = &k;
        starts.push_back(k.frame);
    }
    for (int n = first + 1; n <= last; n++) {
        if (store_.cut_before(n)) {
            starts.push_back(n);
        }
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<std::vector<std::pair<Anchor, TrackRun>>> chains(starts.size());
    std::vector<Task> tasks;
    int settings = -1;
    for (size_t c = 0; c < starts.size(); c++) {
        const int s = starts[c];
        const int e = c + 1 < starts.size() ? starts[c + 1] - 1 : last;
        std::optional<Anchor> start;
        if (const auto u = user.find(s); u != user.end()) {
            start = *u->second;
            settings = u->second->settings;
        }
        tasks.push_back(
            {s, [&, c, s, e, start, settings] { chain(s, e, start, settings, chains[c]); }});
    }
    run_all(std::move(tasks));

    // Keyframes start their stretch, so every one is among the anchors.
    Runs runs;
    for (auto& c : chains) {
        for (auto& [anchor, forward] : c) {
            runs.anchors.push_back(anchor);
            runs.forward.push_back(std::move(forward));
        }
    }
    runs.backward.resize(runs.anchors.size());
    std::vector<Task> back;
    for (size_t i = 0; i < runs.anchors.size(); i++) {
        const int prev = i > 0 ? runs.anchors[i - 1].frame + 1 : first;
        back.push_back({runs.anchors[i].frame, [&, i, prev] {
                            runs.backward[i] = follow(follow_from(&runs.anchors[i], nullptr),
                                                      runs.anchors[i], prev, -1);
                        }});
    }
    run_all(std::move(back));
    return runs;
}

void Engine::check_unsure(const Runs& runs, std::vector<FrameResult>& frames)
{
    const CheckRules& rules = opt_.check_rules;
    if (rules.frames <= 0 || opt_.second.empty()) {
        return;
    }
    const int first = store_.first();
    std::vector<Task> tasks;
    for (size_t i = 0; i < runs.anchors.size(); i++) {
        for (const TrackRun* run : {&runs.forward[i], &runs.backward[i]}) {
            std::vector<int> unsure;
            for (size_t k = 0; k < run->steps.size(); k++) {
                const int n = run->start + run->step * static_cast<int>(k + 1);
                const FrameResult& r = frames[static_cast<size_t>(n - first)];
                if (run->steps[k].trusted && r.flags == 0 && r.confidence < rules.below) {
                    unsure.push_back(n);
                }
            }
            if (unsure.empty()) {
                continue;
            }
            tasks.push_back(
                {unsure.back(), [&, i, run, unsure] {
                     for (const int n : unsure) {
                         if (stop_) {
                             throw Stopped{};
                         }
                         if (!comes_back(store_, opt_.trackers, *run, runs.anchors[i], n, rules)) {
                             FrameResult& r = frames[static_cast<size_t>(n - first)];
                             const std::lock_guard lock(check_mutex_);
                             r.flags |= flag_other_object;
                             r.confidence = std::min(r.confidence, 0.3);
                         }
                     }
                 }});
        }
    }
    run_all(std::move(tasks));
}

void Engine::flag_cuts(std::vector<FrameResult>& frames) const
{
    for (int n = store_.first(); n <= store_.last(); n++) {
        FrameResult& r = frames[static_cast<size_t>(n - store_.first())];
        if (!r.keyframe && store_.cut_before(n)) {
            r.flags |= flag_cut;
        }
        if (opt_.faces != nullptr) {
            r.flags &= ~unsigned{flag_one_way};
        }
    }
}

EngineResult Engine::run(std::vector<Anchor> keys, const std::function<void(int, int)>& progress)
{
    const int first = store_.first(), last = store_.last();
    const int total = 2 * (last - first + 1);
    tick_ = [&] {
        if (progress) {
            progress(std::min(done_.load(), total), total);
        }
    };
    keys = checked(std::move(keys));
    const Runs runs = opt_.faces == nullptr ? runs_between(std::move(keys)) : runs_from_faces(keys);
    tick_();
    EngineResult result;
    result.anchors = runs.anchors;
    result.frames =
        merge_runs(runs.anchors, runs.forward, runs.backward, first, last, opt_.merge_rules);
    result.outlines = outlines_of_runs(runs.anchors, runs.forward, runs.backward, first, last);
    check_unsure(runs, result.frames);
    flag_neighbours(result.frames);
    flag_cuts(result.frames);
    return result;
}

} // namespace

EngineResult run_engine(const FrameStore& store, std::vector<Anchor> keyframes,
                        const EngineOptions& options, const std::function<void(int, int)>& progress)
{
    const int threads = options.threads > 0
                            ? options.threads
                            : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    Engine engine(store, options, threads);
    return engine.run(std::move(keyframes), progress);
}

} // namespace tools::tracking
