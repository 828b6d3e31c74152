#include "tools/track/engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include "tools/common/failure.h"
#include "tools/track/faces.h"

namespace tools::tracking {

double iou(const Box& a, const Box& b)
{
    const double inter = (a & b).area();
    const double uni = a.area() + b.area() - inter;
    return uni > 0 ? inter / uni : 0.0;
}

Box enclosing(const Box& a, const Box& b) { return a | b; }

Box blend(const Box& a, const Box& b, double wa)
{
    const double wb = 1.0 - wa;
    return Box(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.width * wa + b.width * wb,
               a.height * wa + b.height * wb);
}

std::string flag_names(unsigned flags)
{
    static const std::pair<unsigned, const char*> names[] = {{flag_disagree, "tracks disagree"},
                                                             {flag_cut, "cut"},
                                                             {flag_lost, "lost"},
                                                             {flag_one_way, "one direction"},
                                                             {flag_not_reached, "not reached"}};
    std::string text;
    for (const auto& [bit, name] : names) {
        if (flags & bit) {
            text += (text.empty() ? "" : ", ") + std::string(name);
        }
    }
    return text;
}

// ---- FrameStore

namespace {

// A small HSV histogram of the whole picture, normalised to sum 1.
cv::Mat colour_histogram(const cv::Mat& bgr)
{
    cv::Mat small, hsv, histogram;
    cv::resize(bgr, small, cv::Size(160, 90), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, hsv, cv::COLOR_BGR2HSV);
    const int channels[] = {0, 1, 2};
    const int bins[] = {16, 4, 4};
    const float hue[] = {0, 180}, sat[] = {0, 256}, val[] = {0, 256};
    const float* ranges[] = {hue, sat, val};
    cv::calcHist(&hsv, 1, channels, cv::Mat(), histogram, 3, bins, ranges);
    histogram /= static_cast<double>(small.total());
    return histogram;
}

} // namespace

FrameStore::FrameStore(cv::Size video, cv::Size tracker, int first, int last, size_t memory_budget)
    : video_(video), tracker_(tracker), first_(first), last_(last), budget_(memory_budget),
      frame_bytes_(static_cast<size_t>(tracker.width) * tracker.height * 3)
{
    if (last < first || tracker.width <= 0 || tracker.height <= 0) {
        throw std::invalid_argument("FrameStore: empty range or size");
    }
    const size_t n = static_cast<size_t>(last - first + 1);
    held_.resize(n);
    change_.resize(n, 0.0);
    spill_offset_.resize(n, -1);
}

FrameStore::~FrameStore()
{
    if (spill_ != nullptr) {
        std::fclose(spill_);
    }
}

void FrameStore::add(const cv::Mat& bgr)
{
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            throw Cancelled{};
        }
        if (count_ > last_ - first_) {
            throw std::logic_error("FrameStore: more frames than the range holds");
        }
    }
    if (bgr.size() != tracker_ || bgr.type() != CV_8UC3) {
        throw std::invalid_argument("FrameStore: frame of the wrong size or type");
    }
    const int i = count_; // only the reader's thread changes count_
    cv::Mat histogram = colour_histogram(bgr);
    double change = 0.0;
    if (!previous_histogram_.empty()) {
        change = cv::compareHist(previous_histogram_, histogram, cv::HISTCMP_BHATTACHARYYA);
    }
    previous_histogram_ = histogram;

    cv::Mat kept;
    long long offset = -1;
    if (static_cast<size_t>(i - static_cast<int>(spilled_)) * frame_bytes_ + frame_bytes_ <=
        budget_) {
        kept = bgr.clone();
    } else {
        if (spill_ == nullptr) {
            spill_ = std::tmpfile();
            if (spill_ == nullptr) {
                throw Failure("cannot keep the frames: no temporary file");
            }
        }
        const cv::Mat packed = bgr.isContinuous() ? bgr : bgr.clone();
        offset = static_cast<long long>(spilled_) * static_cast<long long>(frame_bytes_);
        size_t written = 0;
        while (written < frame_bytes_) {
            const ssize_t w = pwrite(fileno(spill_), packed.data + written, frame_bytes_ - written,
                                     static_cast<off_t>(offset + written));
            if (w <= 0) {
                throw Failure("cannot keep the frames: the temporary file cannot be written");
            }
            written += static_cast<size_t>(w);
        }
        spilled_++;
    }
    {
        std::lock_guard lock(mutex_);
        held_[static_cast<size_t>(i)] = kept;
        spill_offset_[static_cast<size_t>(i)] = offset;
        change_[static_cast<size_t>(i)] = change;
        count_++;
    }
    arrived_.notify_all();
}

void FrameStore::fail(std::exception_ptr error)
{
    {
        std::lock_guard lock(mutex_);
        if (!error_) {
            error_ = std::move(error);
        }
    }
    arrived_.notify_all();
}

void FrameStore::cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    arrived_.notify_all();
}

void FrameStore::wait_for(int n) const
{
    if (n < first_ || n > last_) {
        throw std::out_of_range("FrameStore: frame " + std::to_string(n) + " outside " +
                                std::to_string(first_) + "-" + std::to_string(last_));
    }
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return count_ > n - first_ || error_ || cancelled_; });
    if (count_ > n - first_) {
        return;
    }
    if (error_) {
        std::rethrow_exception(error_);
    }
    throw Failure("stopped before frame " + std::to_string(n) + " was read");
}

void FrameStore::wait_all() const { wait_for(last_); }

cv::Mat FrameStore::frame(int n) const
{
    wait_for(n);
    const size_t i = static_cast<size_t>(n - first_);
    long long offset;
    {
        std::lock_guard lock(mutex_);
        if (!held_[i].empty()) {
            return held_[i];
        }
        offset = spill_offset_[i];
    }
    cv::Mat image(tracker_, CV_8UC3);
    size_t got = 0;
    while (got < frame_bytes_) {
        const ssize_t r = pread(fileno(spill_), image.data + got, frame_bytes_ - got,
                                static_cast<off_t>(offset + static_cast<long long>(got)));
        if (r <= 0) {
            throw Failure("cannot read back frame " + std::to_string(n) +
                          " from the temporary file");
        }
        got += static_cast<size_t>(r);
    }
    return image;
}

double FrameStore::change(int n) const
{
    wait_for(n);
    std::lock_guard lock(mutex_);
    return change_[static_cast<size_t>(n - first_)];
}

bool FrameStore::cut_before(int n) const { return n > first_ && change(n) > cut_threshold; }

Box FrameStore::to_tracker(const Box& b) const
{
    const double sx = static_cast<double>(tracker_.width) / video_.width;
    const double sy = static_cast<double>(tracker_.height) / video_.height;
    return Box(b.x * sx, b.y * sy, b.width * sx, b.height * sy);
}

Box FrameStore::to_video(const Box& b) const
{
    const double sx = static_cast<double>(video_.width) / tracker_.width;
    const double sy = static_cast<double>(video_.height) / tracker_.height;
    return Box(b.x * sx, b.y * sy, b.width * sx, b.height * sy);
}

// ---- runs and merging

bool TrackRun::has(int n) const
{
    const long k = static_cast<long>(n - start) * step;
    return k >= 1 && k <= static_cast<long>(boxes.size());
}

const Box& TrackRun::at(int n) const
{
    return boxes.at(static_cast<size_t>((n - start) * step - 1));
}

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

// ---- the engine

namespace {

// Runs tasks on up to `threads` threads; this thread reports progress meanwhile. The first
// exception a task throws is rethrown once all have stopped; the others are told to stop.
class Pool {
  public:
    Pool(int threads, std::atomic<bool>& stop) : threads_(threads), stop_(stop) {}

    void run(std::vector<std::function<void()>> tasks, const std::function<void()>& tick)
    {
        std::atomic<size_t> next{0};
        std::atomic<int> running{0};
        std::mutex m;
        std::condition_variable finished;
        std::exception_ptr error;
        const int n = std::max(1, std::min<int>(threads_, static_cast<int>(tasks.size())));
        running = n;
        std::vector<std::thread> workers;
        for (int t = 0; t < n; t++) {
            workers.emplace_back([&] {
                for (size_t i; (i = next++) < tasks.size();) {
                    if (stop_) {
                        break;
                    }
                    try {
                        tasks[i]();
                    } catch (...) {
                        std::lock_guard lock(m);
                        if (!error) {
                            error = std::current_exception();
                        }
                        stop_ = true;
                    }
                }
                std::lock_guard lock(m);
                running--;
                finished.notify_all();
            });
        }
        {
            std::unique_lock lock(m);
            while (running > 0) {
                finished.wait_for(lock, std::chrono::milliseconds(100));
                lock.unlock();
                if (tick) {
                    tick();
                }
                lock.lock();
            }
        }
        for (auto& w : workers) {
            w.join();
        }
        if (error) {
            std::rethrow_exception(error);
        }
    }

  private:
    int threads_;
    std::atomic<bool>& stop_;
};

struct Stopped {};

class Engine {
  public:
    Engine(const FrameStore& store, const EngineOptions& options) : store_(store), opt_(options)
    {
        threads_ = options.threads > 0
                       ? options.threads
                       : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    }

    EngineResult run(std::vector<Anchor> keys, const std::function<void(int, int)>& progress);

  private:
    // Follows the object from anchor `from` towards `limit` (inclusive), one frame at a time.
    // With faces and check_drift, a detection away from the track ends the run there.
    TrackRun follow(const Anchor& from, int limit, int step, bool check_drift);
    // With faces: the runs forward through frames s..e, starting from the user keyframe at s
    // or from the first face found; each detection far from the track starts a new anchor.
    void chain(int s, int e, std::optional<Anchor> start, int settings,
               std::vector<std::pair<Anchor, TrackRun>>& found);
    // The faces on frame n as the user's boxes, video pixels, largest first.
    std::vector<Box> detect(int n);
    void learn_relation(const std::vector<Anchor>& keys);

    const FrameStore& store_;
    const EngineOptions& opt_;
    int threads_ = 1;
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0};
};

// CSRT as OpenCV sets it up, but for a search area of 5 times the object's size instead of 3
// (an object that moves half its width between frames stays inside it) and scale steps of 3
// percent instead of 2 (a zoom of 1.6 times between frames is still found).
cv::TrackerCSRT::Params csrt_params()
{
    cv::TrackerCSRT::Params params;
    params.padding = 5.0f;
    params.scale_step = 1.03f;
    return params;
}

cv::Rect tracker_rect(const Box& b, cv::Size size)
{
    cv::Rect r(static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)),
               static_cast<int>(std::lround(b.width)), static_cast<int>(std::lround(b.height)));
    return r & cv::Rect(0, 0, size.width, size.height);
}

TrackRun Engine::follow(const Anchor& from, int limit, int step, bool check_drift)
{
    TrackRun run;
    run.start = from.frame;
    run.step = step;
    run.end_frame = limit + step;
    if ((limit - from.frame) * step < 1) {
        return run;
    }
    const cv::Size size = store_.tracker_size();
    const cv::Rect start = tracker_rect(store_.to_tracker(from.box), size);
    if (start.width < 2 || start.height < 2) {
        run.end = TrackRun::End::lost;
        run.end_frame = from.frame + step;
        return run;
    }
    cv::Ptr<cv::TrackerCSRT> tracker = cv::TrackerCSRT::create(csrt_params());
    tracker->init(store_.frame(from.frame), start);
    const Box image(0, 0, store_.video_size().width, store_.video_size().height);
    for (int n = from.frame + step; (limit - n) * step >= 0; n += step) {
        if (stop_) {
            throw Stopped{};
        }
        if (store_.cut_before(step > 0 ? n : n + 1)) {
            run.end = TrackRun::End::cut;
            run.end_frame = n;
            return run;
        }
        cv::Rect r;
        const bool ok = tracker->update(store_.frame(n), r);
        done_++;
        const Box box = store_.to_video(Box(r));
        if (!ok || (box & image).area() < 1.0) {
            run.end = TrackRun::End::lost;
            run.end_frame = n;
            return run;
        }
        if (check_drift && opt_.faces != nullptr && (n - from.frame) % opt_.detect_every == 0) {
            // The face that overlaps the track most; when it overlaps too little the track
            // restarts on it, or on the largest face when none overlaps at all.
            const std::vector<Box> faces = detect(n);
            const auto best =
                std::max_element(faces.begin(), faces.end(), [&](const Box& a, const Box& b) {
                    return iou(a, box) < iou(b, box);
                });
            if (best != faces.end() && iou(*best, box) < opt_.restart_iou) {
                run.end = TrackRun::End::limit;
                run.end_frame = n;
                run.next =
                    Anchor{n, iou(*best, box) > 0 ? *best : faces.front(), false, from.settings};
                return run;
            }
        }
        run.boxes.push_back(box);
    }
    return run;
}

std::vector<Box> Engine::detect(int n)
{
    std::vector<Box> faces = opt_.faces->find_all(store_.frame(n));
    for (Box& face : faces) {
        face = opt_.faces->to_user(store_.to_video(face));
    }
    return faces;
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
        TrackRun run = follow(*current, e, +1, true);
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

EngineResult Engine::run(std::vector<Anchor> keys, const std::function<void(int, int)>& progress)
{
    const int first = store_.first(), last = store_.last();
    const int count = last - first + 1;
    std::sort(keys.begin(), keys.end(),
              [](const Anchor& a, const Anchor& b) { return a.frame < b.frame; });
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i].frame < first || keys[i].frame > last ||
            (i > 0 && keys[i].frame == keys[i - 1].frame)) {
            throw std::invalid_argument("run_engine: keyframe outside the frames or repeated");
        }
    }

    EngineResult result;
    result.frames.assign(static_cast<size_t>(count), FrameResult{});
    std::vector<Anchor>& anchors = result.anchors;
    std::vector<TrackRun> forward, backward;
    const int total = 2 * count;
    Pool pool(threads_, stop_);
    const auto tick = [&] {
        if (progress) {
            progress(std::min(done_.load(), total), total);
        }
    };

    if (opt_.faces == nullptr) {
        anchors = keys;
        forward.resize(anchors.size());
        backward.resize(anchors.size());
        // Earliest frames first, so that runs start while later frames are still being read.
        std::vector<std::pair<int, std::function<void()>>> tasks;
        for (size_t i = 0; i < anchors.size(); i++) {
            const int prev = i > 0 ? anchors[i - 1].frame + 1 : first;
            const int next = i + 1 < anchors.size() ? anchors[i + 1].frame - 1 : last;
            tasks.emplace_back(anchors[i].frame,
                               [&, i, prev] { backward[i] = follow(anchors[i], prev, -1, false); });
            tasks.emplace_back(next,
                               [&, i, next] { forward[i] = follow(anchors[i], next, +1, false); });
        }
        std::stable_sort(tasks.begin(), tasks.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        std::vector<std::function<void()>> plain;
        for (auto& t : tasks) {
            plain.push_back(std::move(t.second));
        }
        pool.run(std::move(plain), tick);
    } else {
        // Faces: the frames are cut into stretches at user keyframes and shot cuts; each is
        // chained forward on its own, then every anchor found is followed backward.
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
        std::vector<std::function<void()>> tasks;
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
                [&, c, s, e, start, settings] { chain(s, e, start, settings, chains[c]); });
        }
        pool.run(std::move(tasks), tick);
        for (auto& c : chains) {
            for (auto& [anchor, run] : c) {
                anchors.push_back(anchor);
                forward.push_back(std::move(run));
            }
        }
        // A stretch with no face leaves its user keyframe (if any) out of the chains only when
        // it has none; keyframes always start their stretch, so every one is among the anchors.
        backward.resize(anchors.size());
        std::vector<std::function<void()>> back;
        for (size_t i = 0; i < anchors.size(); i++) {
            const int prev = i > 0 ? anchors[i - 1].frame + 1 : first;
            back.push_back([&, i, prev] { backward[i] = follow(anchors[i], prev, -1, false); });
        }
        pool.run(std::move(back), tick);
    }
    tick();

    std::vector<FrameResult>& out = result.frames;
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
    for (int n = first; n <= last; n++) {
        FrameResult& r = out[static_cast<size_t>(n - first)];
        if (!r.keyframe && store_.cut_before(n)) {
            r.flags |= flag_cut;
        }
        // With faces the detector checks each track every few frames: a frame followed one
        // way up to a cut has been checked all the same.
        if (opt_.faces != nullptr) {
            r.flags &= ~unsigned{flag_one_way};
        }
    }
    return result;
}

} // namespace

EngineResult run_engine(const FrameStore& store, std::vector<Anchor> keyframes,
                        const EngineOptions& options, const std::function<void(int, int)>& progress)
{
    Engine engine(store, options);
    try {
        return engine.run(std::move(keyframes), progress);
    } catch (const Stopped&) {
        throw std::logic_error("run_engine: stopped without an error");
    }
}

} // namespace tools::tracking
