#include "tools/track/track.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <sstream>

#include "tools/common/failure.h"
#include "tools/common/frame_runs.h"
#include "tools/common/text.h"
#include "tools/regions/limits.h"

namespace tools {

namespace {

int number_in(const std::string& option, const std::string& text, long long lo, long long hi)
{
    const std::optional<long long> number = whole_number(text);
    if (!number) {
        throw UsageError(option + " \"" + text + "\": not a whole number");
    }
    const long long v = *number;
    if (v < lo || v > hi) {
        throw UsageError(option + " " + text + ": out of range (" + std::to_string(lo) + " to " +
                         std::to_string(hi) + ")");
    }
    return static_cast<int>(v);
}

TrackKey parse_key(const std::string& text)
{
    const std::string option = "--key " + text;
    const size_t colon = text.find(':');
    const std::vector<std::string> box = colon == std::string::npos
                                             ? std::vector<std::string>{}
                                             : split(text.substr(colon + 1), ',');
    long long values[5];
    std::optional<long long> frame;
    bool ok = colon != std::string::npos && box.size() == 4 &&
              (frame = whole_number(text.substr(0, colon)));
    values[0] = frame.value_or(0);
    for (size_t i = 0; ok && i < 4; i++) {
        const std::optional<long long> v = whole_number(box[i]);
        ok = v.has_value();
        values[i + 1] = v.value_or(0);
    }
    if (!ok) {
        throw UsageError(option + ": expected N:X,Y,W,H (frame, then the box's x, y, width and "
                                  "height as whole numbers)");
    }
    if (values[0] < 0 || values[0] >= REGION_TABLE_SIZE) {
        throw UsageError(option + ": frame outside 0-" + std::to_string(REGION_TABLE_SIZE - 1));
    }
    for (int i = 1; i < 5; i++) {
        if (values[i] < INT16_MIN || values[i] > INT16_MAX) {
            throw UsageError(option + ": a value does not fit the region file's 16-bit fields");
        }
    }
    if (values[3] <= 0 || values[4] <= 0) {
        throw UsageError(option + ": the box has zero size");
    }
    return TrackKey{static_cast<int>(values[0]), static_cast<int>(values[1]),
                    static_cast<int>(values[2]), static_cast<int>(values[3]),
                    static_cast<int>(values[4])};
}

unsigned parse_effects(const std::string& text)
{
    static const std::map<std::string, unsigned> names = {{"mosaic", REGION_MOSAIC},
                                                          {"blur", REGION_BLUR},
                                                          {"black", REGION_BLACK},
                                                          {"invert", REGION_INVERT}};
    unsigned effects = 0;
    for (const std::string& name : split(text, ',')) {
        const auto it = names.find(name);
        if (it == names.end()) {
            throw UsageError("--effects: unknown effect \"" + name +
                             "\" (choose from mosaic, blur, black, invert, separated by commas)");
        }
        effects |= it->second;
    }
    return effects;
}

} // namespace

TrackRequest parse_track_request(const std::vector<std::string>& operands,
                                 const std::vector<std::pair<std::string, std::string>>& options)
{
    if (operands.size() != 2) {
        throw UsageError("track needs INPUT and OUTPUT.dat (" + std::to_string(operands.size()) +
                         " given)");
    }
    TrackRequest r;
    r.input = operands[0];
    r.output = operands[1];
    for (const auto& [name, value] : options) {
        const std::string both = name + " " + value;
        if (name == "--key") {
            const TrackKey key = parse_key(value);
            for (const TrackKey& k : r.keys) {
                if (k.frame == key.frame) {
                    throw UsageError("--key: frame " + std::to_string(key.frame) +
                                     " is given twice");
                }
            }
            r.keys.push_back(key);
        } else if (name == "--keys-from") {
            r.keys_from = value;
        } else if (name == "--effects") {
            r.effects = parse_effects(value);
        } else if (name == "--cell") {
            r.cell = number_in(name, value, 1, INT16_MAX);
        } else if (name == "--blur-level") {
            r.blur_level = number_in(name, value, 0, INT16_MAX);
        } else if (name == "--margin") {
            double m = 0;
            const char* end = value.data() + value.size();
            const auto [p, ec] = std::from_chars(value.data(), end, m);
            if (value.empty() || ec != std::errc() || p != end || !std::isfinite(m)) {
                throw UsageError("--margin \"" + value + "\": not a number");
            }
            if (m < 0 || m > 1000) {
                throw UsageError(both + ": out of range (0 to 1000 percent)");
            }
            r.margin = m;
        } else if (name == "--from") {
            r.from = number_in(name, value, 0, INT_MAX);
        } else if (name == "--to") {
            r.to = number_in(name, value, 0, INT_MAX);
        } else if (name == "--regions") {
            r.base = value;
        } else if (name == "--faces") {
            r.faces = true;
        } else if (name == "--review") {
            const std::string ext = lowercase_extension(value);
            if (ext != ".png" && ext != ".mp4") {
                throw UsageError("--review " + value +
                                 ": expected a .png file (contact sheet) or a .mp4 file (preview)");
            }
            r.review = value;
        } else {
            // The command line declares track's options and refuses any other.
            throw std::logic_error("parse_track_request: " + name + " is not an option of track");
        }
    }
    if (r.from && r.to && *r.from > *r.to) {
        throw UsageError("--from " + std::to_string(*r.from) + " is after --to " +
                         std::to_string(*r.to));
    }
    return r;
}

namespace tracking {

namespace {

REGION entry_of(const TrackKey& k, const TrackRequest& r)
{
    return REGION{static_cast<int16_t>(k.x),     static_cast<int16_t>(k.y),
                  static_cast<int16_t>(k.width), static_cast<int16_t>(k.height),
                  static_cast<int16_t>(r.cell),  static_cast<int16_t>(r.blur_level),
                  REGION_ENABLE | r.effects};
}

void check_box(const Keyframe& k, cv::Size picture)
{
    const REGION& e = k.entry;
    const std::string where = "keyframe " + std::to_string(k.frame) + " (" + k.origin + ")";
    if (e.width <= 0 || e.height <= 0) {
        throw Failure(where + ": the box " + std::to_string(e.x) + "," + std::to_string(e.y) + "," +
                      std::to_string(e.width) + "," + std::to_string(e.height) + " has zero size");
    }
    const cv::Rect box(e.x, e.y, e.width, e.height);
    if ((box & cv::Rect(0, 0, picture.width, picture.height)).area() == 0) {
        throw Failure(where + ": the box " + std::to_string(e.x) + "," + std::to_string(e.y) + "," +
                      std::to_string(e.width) + "," + std::to_string(e.height) +
                      " lies outside the " + std::to_string(picture.width) + "x" +
                      std::to_string(picture.height) + " picture");
    }
}

} // namespace

std::vector<Keyframe> collect_keyframes(const TrackRequest& request, const Table* keys_table,
                                        cv::Size picture, int frames, int first, int last,
                                        int* left_out)
{
    std::map<int, Keyframe> keys;
    const auto outside_video = [&](int frame, const std::string& origin) {
        return Failure("keyframe " + std::to_string(frame) + " (" + origin +
                       ") is outside the video, which has frames 0-" + std::to_string(frames - 1));
    };
    for (const TrackKey& k : request.keys) {
        if (k.frame >= frames) {
            throw outside_video(k.frame, "--key");
        }
        if (k.frame < first || k.frame > last) {
            throw Failure("keyframe " + std::to_string(k.frame) +
                          " (--key) is outside the frames tracked, " + std::to_string(first) + "-" +
                          std::to_string(last));
        }
        if (!keys.emplace(k.frame, Keyframe{k.frame, entry_of(k, request), "--key"}).second) {
            throw Failure("keyframe " + std::to_string(k.frame) + " is given twice by --key");
        }
    }
    int skipped = 0;
    if (keys_table != nullptr) {
        for (int n = 0; n < static_cast<int>(keys_table->size()); n++) {
            const REGION& e = (*keys_table)[static_cast<size_t>(n)];
            // The editor fills every entry on opening a video with the controls of that moment
            // (enabled, no effect); the entries the user placed are those with an effect.
            if (!(e.flags & REGION_ENABLE) || !(e.flags & effect_flags)) {
                continue;
            }
            if (n >= frames) {
                throw outside_video(n, request.keys_from);
            }
            if (n < first || n > last) {
                skipped++;
                continue;
            }
            if (!keys.emplace(n, Keyframe{n, e, request.keys_from}).second) {
                throw Failure("keyframe " + std::to_string(n) +
                              " is given twice: by --key and by " + request.keys_from);
            }
        }
    }
    if (left_out != nullptr) {
        *left_out = skipped;
    }
    std::vector<Keyframe> list;
    for (auto& [frame, k] : keys) {
        check_box(k, picture);
        list.push_back(k);
    }
    return list;
}

cv::Rect grown_box(const Box& box, double margin, cv::Size picture)
{
    const double mx = box.width * margin / 100.0, my = box.height * margin / 100.0;
    const int x0 = std::max(0, static_cast<int>(std::floor(box.x - mx)));
    const int y0 = std::max(0, static_cast<int>(std::floor(box.y - my)));
    const int x1 = std::min(picture.width, static_cast<int>(std::ceil(box.x + box.width + mx)));
    const int y1 = std::min(picture.height, static_cast<int>(std::ceil(box.y + box.height + my)));
    return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

Table build_table(const EngineResult& result, int first, const std::vector<Keyframe>& keyframes,
                  const REGION& defaults, double margin, cv::Size picture, Table base)
{
    base.resize(REGION_TABLE_SIZE, REGION{});
    for (size_t i = 0; i < result.frames.size(); i++) {
        const FrameResult& r = result.frames[i];
        const int n = first + static_cast<int>(i);
        if (!r.reached || n >= REGION_TABLE_SIZE) {
            continue;
        }
        const REGION& from =
            r.settings >= 0 ? keyframes.at(static_cast<size_t>(r.settings)).entry : defaults;
        if (r.keyframe) {
            base[static_cast<size_t>(n)] = from;
            continue;
        }
        const cv::Rect g = grown_box(r.box, margin, picture);
        base[static_cast<size_t>(n)] = REGION{static_cast<int16_t>(g.x),
                                              static_cast<int16_t>(g.y),
                                              static_cast<int16_t>(g.width),
                                              static_cast<int16_t>(g.height),
                                              from.cell,
                                              from.blur_level,
                                              (from.flags & meaningful_flags) | REGION_ENABLE};
    }
    return base;
}

namespace {

// Runs of consecutive frames with the same non-empty description.
std::vector<FrameRun> runs_of(int first, const std::vector<std::string>& what)
{
    std::vector<FrameRun> runs;
    for (size_t i = 0; i < what.size(); i++) {
        const int n = first + static_cast<int>(i);
        if (what[i].empty()) {
            continue;
        }
        if (!runs.empty() && runs.back().last == n - 1 && runs.back().what == what[i]) {
            runs.back().last = n;
        } else {
            runs.push_back(FrameRun{n, n, what[i]});
        }
    }
    return runs;
}

} // namespace

std::vector<FrameRun> flagged_runs(const EngineResult& result, int first)
{
    std::vector<std::string> what;
    for (const FrameResult& r : result.frames) {
        what.push_back(flag_names(r.flags));
    }
    return runs_of(first, what);
}

std::vector<FrameRun> limit_runs(const EngineResult& result, int first, const Table& table,
                                 cv::Size picture)
{
    std::vector<std::string> what;
    for (size_t i = 0; i < result.frames.size(); i++) {
        const int n = first + static_cast<int>(i);
        std::string text;
        if (result.frames[i].reached && n < static_cast<int>(table.size())) {
            text = overreach_text(
                overreach(table[static_cast<size_t>(n)], picture.width, picture.height));
        }
        what.push_back(text);
    }
    return runs_of(first, what);
}

std::string summary_text(const Summary& s, const EngineResult& result, const Table& table)
{
    std::ostringstream out;
    int tracked = 0, keys = 0, unreached = 0;
    for (const FrameResult& r : result.frames) {
        if (!r.reached) {
            unreached++;
        } else if (r.keyframe) {
            keys++;
        } else {
            tracked++;
        }
    }
    out << "tracked " << s.input << " (" << s.picture.width << "x" << s.picture.height
        << "), frames " << s.first << "-" << s.last << ", tracker at " << s.tracker.width << "x"
        << s.tracker.height << "\n";
    out << "keyframes: " << s.keyframes;
    if (s.left_out > 0) {
        out << " (" << s.left_out << " outside frames " << s.first << "-" << s.last << " left out)";
    }
    if (s.detections > 0) {
        out << ", tracks started from faces: " << s.detections;
    }
    out << "\n";
    out << "wrote " << s.output << ": " << tracked + keys << " frames (" << keys << " keyframes, "
        << tracked << " tracked), " << unreached << " not reached; other "
        << "entries " << (s.base.empty() ? "zero" : "from " + s.base) << "\n";
    const std::vector<FrameRun> flagged = flagged_runs(result, s.first);
    out << "flagged frames:" << (flagged.empty() ? " none" : "") << "\n";
    for (const FrameRun& run : flagged) {
        out << "  " << frame_run(run.first, run.last) << ": " << run.what << "\n";
    }
    const std::vector<FrameRun> limits = limit_runs(result, s.first, table, s.picture);
    if (!limits.empty()) {
        out << "frames past the plug-in's limits (" << reach_text << "):\n";
        for (const FrameRun& run : limits) {
            out << "  " << frame_run(run.first, run.last) << ": " << run.what << "\n";
        }
    }
    if (!s.review.empty()) {
        out << "review: " << s.review << "\n";
    }
    return out.str();
}

} // namespace tracking
} // namespace tools
