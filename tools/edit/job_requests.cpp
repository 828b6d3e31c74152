// The requests that start long work: a tracking of the stretch between two keyframes, a render
// of the saved table.
#include <algorithm>

#include "tools/common/failure.h"
#include "tools/common/frame_runs.h"
#include "tools/edit/body.h"
#include "tools/edit/handler.h"
#include "tools/edit/replies.h"

namespace tools::edit {
namespace {

using nlohmann::json;

bool plain_name_char(char c)
{
    // Letters, digits, every byte of 0x80 and up (so UTF-8 names pass byte by byte) and the listed
    // punctuation; '/', '\\', quotes, '*', '?', ':' and control characters are not among them.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80 ||
           std::string_view(" ._-()+,=@[]{}~#").find(c) != std::string_view::npos;
}

// A render's output: a plain file name (no folder, not hidden), nothing else.
std::string output_name(const std::string& name)
{
    // Not empty, at most 200 bytes, not starting with '.' (so neither hidden nor "..") or '-', and
    // with no '/' it cannot name another folder: "out.mp4" passes, "../x.mp4" and "-y.mp4" do not.
    const bool plain = !name.empty() && name.size() <= 200 && name[0] != '.' && name[0] != '-' &&
                       std::all_of(name.begin(), name.end(), plain_name_char);
    if (!plain) {
        throw BadRequest("the output must be a plain file name (it is written beside the "
                         "video), not \"" +
                         name + "\"");
    }
    return name;
}

} // namespace

// The stretch around a frame between its neighbouring keyframes (or the video's ends), and the
// keyframes with a box that the tracks start from.
Response EditHandler::start_track(const Admitted&, const std::string& body)
{
    const Body b(body, {"version", "frame", "object", "request"});
    const long long version_seen = b.integer("version", 0, INT64_MAX);
    const int frame = static_cast<int>(b.integer("frame", 0, facts_.frames - 1));
    const long long wanted = b.has("object") ? b.integer("object", 0, max_objects - 1) : 0;
    TrackWork work;
    work.margin = session_.margin;
    std::vector<std::pair<int, FrameState>> keys;
    EditObject* object = nullptr; // objects are never removed: it stays for the job
    size_t index = 0;
    bool several = false;
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        index = object_named(wanted);
        if (version_seen != version()) {
            return json_reply(409, stale_reply_fields());
        }
        object = objects_[index].get();
        several = objects_.size() > 1;
        const EditState& state = object->state;
        // The stretch runs from the nearest keyframe before frame to the nearest after it, or to 0
        // and frames-1 when there is none; frame itself is not tested. With keyframes at 10 and
        // 40, frame 25 gives 10..40, and frame 10 with no earlier keyframe gives 0..40.
        work.first = 0;
        work.last = facts_.frames - 1;
        for (int n = frame - 1; n >= 0; n--) {
            if (state.keyframe(n)) {
                work.first = n;
                break;
            }
        }
        for (int n = frame + 1; n < facts_.frames; n++) {
            if (state.keyframe(n)) {
                work.last = n;
                break;
            }
        }
        // keys keeps every keyframe in the stretch, boxed or not, for the check made when the job
        // ends; work.keyframes keeps only boxes that overlap the picture.
        for (int n = work.first; n <= work.last; n++) {
            if (!state.keyframe(n)) {
                continue;
            }
            const REGION& e = state.table()[static_cast<size_t>(n)];
            keys.emplace_back(n, FrameState{e, true, ""});
            // A box counts when it has positive size and some part inside 0..width and 0..height:
            // x = -50 with width 40 ends at -10 and is left out.
            const bool inside = e.width > 0 && e.height > 0 && e.x < facts_.width &&
                                e.y < facts_.height && e.x + e.width > 0 && e.y + e.height > 0;
            if (inside) {
                work.keyframes.emplace_back(n, e);
            }
        }
    }
    // Without a boxed keyframe the tracks have nothing to start from, so the request is refused
    // with 409 naming the stretch and the object.
    if (work.keyframes.empty()) {
        return error(409, "no keyframe with a box in frames " + frame_run(work.first, work.last) +
                              " of " + object->name +
                              ": draw the box on a frame there (or mark one with K) first");
    }
    std::string busy;
    // The lambda runs on the job after this request has returned, with copies of work and keys and
    // the object's pointer; start returns false with busy filled when the job cannot start.
    const bool started = jobs_.start(
        "track", work.first, work.last,
        [this, work, keys, object](const Report& report) {
            // Tracking runs without state_mutex_, so the page can keep editing meanwhile; the lock
            // is taken only to check and apply the result.
            TrackedStretch outcome = media_.track(work, report);
            outcome.first = work.first;
            outcome.last = work.last;
            const std::lock_guard<std::mutex> lock(state_mutex_);
            EditState& state = object->state;
            // The keyframes the tracks started from must still be the keyframes there.
            for (int n = work.first; n <= work.last; n++) {
                const auto k = std::find_if(keys.begin(), keys.end(),
                                            [&](const auto& key) { return key.first == n; });
                const bool was = k != keys.end();
                // A frame fails the check when it gained or lost its keyframe mark, or when a kept
                // keyframe's entry differs by same_entry; the Failure ends the job before
                // apply_tracking, so nothing is written.
                if (state.keyframe(n) != was ||
                    (was && !same_entry(state.table()[static_cast<size_t>(n)], k->second.entry))) {
                    throw Failure("the keyframes of frames " + frame_run(work.first, work.last) +
                                  " of " + object->name +
                                  " changed while tracking: nothing was written; press T again");
                }
            }
            state.apply_tracking(outcome);
            int flagged = 0;
            // Each non-empty string in outcome.flags counts as one flagged frame.
            for (const std::string& f : outcome.flags) {
                flagged += f.empty() ? 0 : 1;
            }
            return "tracked frames " + frame_run(work.first, work.last) +
                   (objects_.size() > 1 ? " of " + object->name : "") + ": " +
                   std::to_string(outcome.entries.size()) + " written, " + std::to_string(flagged) +
                   " flagged";
        },
        busy, JobObject{static_cast<int>(index), object->name});
    if (!started) {
        return error(409, busy);
    }
    // several was read under the lock; the object index goes into the reply only then.
    if (several) {
        return json_reply(200, json{{"first", work.first}, {"last", work.last}, {"object", index}});
    }
    return json_reply(200, json{{"first", work.first}, {"last", work.last}});
}

Response EditHandler::start_render(const Admitted&, const std::string& body)
{
    const Body b(body, {"version", "output", "overwrite", "lossless", "object", "request"});
    const long long version_seen = b.integer("version", 0, INT64_MAX);
    const long long wanted = b.has("object") ? b.integer("object", 0, max_objects - 1) : 0;
    RenderWork work;
    // The output name and both options are checked before the lock; a name that is not plain is a
    // BadRequest.
    work.output = output_name(b.text("output", 400));
    work.overwrite = b.boolean("overwrite");
    work.lossless = b.boolean("lossless");
    std::string others; // the tables not in the video
    size_t k = 0;
    std::string name;
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        k = object_named(wanted);
        if (version_seen != version()) {
            return json_reply(409, stale_reply_fields());
        }
        const EditObject& object = *objects_[k];
        // The render reads the file at save_path, so unsaved changes would not be in it; such a
        // request is refused with 409.
        if (object.state.unsaved()) {
            return error(409, "save first: render writes the video from the saved table");
        }
        work.table = object.save_path;
        name = object.name;
        // others lists every other object's table path, because the render carries this object's
        // boxes alone and its message names the rest.
        for (const auto& o : objects_) {
            if (o.get() != &object) {
                others += (others.empty() ? "" : ", ") + o->table_path;
            }
        }
    }
    // An existing output is only replaced when overwrite was set; otherwise 409 marked exists:
    // true.
    if (!work.overwrite && media_.output_exists(work.output)) {
        return json_reply(409,
                          json{{"error", work.output + " exists: replace it?"}, {"exists", true}});
    }
    std::string busy;
    if (!jobs_.start(
            "render", 0, 0,
            [this, work, name, others](const Report& report) {
                const std::string done = media_.render(work, report);
                if (others.empty()) {
                    return done;
                }
                // "is" for one other table and "are" when others holds a ", ", that is two or
                // more.
                return done + " with the boxes of " + name + " only: " + others +
                       (others.find(", ") == std::string::npos ? " is" : " are") +
                       " not in it (vlptv render takes one table: render the output again with "
                       "the next)";
            },
            busy, JobObject{static_cast<int>(k), name})) {
        return error(409, busy);
    }
    return json_reply(200, json{{"output", work.output}});
}

} // namespace tools::edit
