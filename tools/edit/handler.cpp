// The tables' changes, their saves and their recoveries.
#include "tools/edit/handler.h"

#include <filesystem>

#include "tools/common/failure.h"
#include "tools/edit/body.h"
#include "tools/edit/replies.h"
#include "tools/tables/limits.h"

namespace tools::edit {
namespace {

using nlohmann::json;

json entry_json(const REGION& e, bool keyframe)
{
    // The page's array form of an entry: the seven REGION fields in order, then 1 or 0 for whether
    // the frame is a keyframe.
    return json::array(
        {e.x, e.y, e.width, e.height, e.cell, e.blur_level, e.flags, keyframe ? 1 : 0});
}

// An entry's field, refused (400) outside its range.
int16_t field(const Body& e, const char* name, FieldRange range)
{
    // The narrowing to int16_t happens only after e.integer has checked the value against range,
    // so it is unchanged for ranges inside int16_t.
    return static_cast<int16_t>(e.integer(name, range.min, range.max));
}

// One state wrapped as a one-item list, so the single-table constructor can hand over to the list
// one.
std::vector<std::pair<std::string, EditState>> one_table(const std::string& path, EditState s)
{
    std::vector<std::pair<std::string, EditState>> tables;
    tables.emplace_back(path, std::move(s));
    return tables;
}

std::string joined(const std::vector<std::string>& items, const char* between)
{
    std::string text;
    for (const std::string& item : items) {
        // Between only goes between items: {"a", "b", "c"} with ", " gives "a, b, c", and an empty
        // list gives "". An empty first item also drops the separator before the next one.
        text += (text.empty() ? "" : between) + item;
    }
    return text;
}

} // namespace

EditHandler::EditHandler(Session session, EditState state, Media& media, Controls controls)
    : EditHandler(session, one_table(session.table_path, std::move(state)), media,
                  std::move(controls))
{
}

EditHandler::EditHandler(Session session, std::vector<std::pair<std::string, EditState>> tables,
                         Media& media, Controls controls)
    : session_(std::move(session)), media_(media), controls_(std::move(controls)),
      facts_(media.facts())
{
    // Each state moves into its own heap EditObject, so the address of an object stays valid while
    // more are appended; an empty list is refused once the loop is done.
    for (auto& [path, state] : tables) {
        objects_.push_back(std::make_unique<EditObject>(path, std::move(state)));
    }
    if (objects_.empty()) {
        throw std::invalid_argument("an editor needs a table");
    }
}

// Jobs are stopped before members go, since a running track or render captures this and, for
// tracking, a pointer to an EditObject.
EditHandler::~EditHandler() { stop_job(); }

void EditHandler::stop_job() { jobs_.stop(); }

long long EditHandler::version() const
{
    // The sum of every object's version, so a change to any object moves it: versions 3 and 5 give
    // 8, and after one change to the second, 9. It takes no lock itself; its callers here hold
    // state_mutex_.
    long long sum = 0;
    for (const auto& o : objects_) {
        sum += o->state.version();
    }
    return sum;
}

size_t EditHandler::object_named(long long wanted) const
{
    // objects_ is never empty after construction, so size() - 1 does not wrap; with three objects
    // the refusal names the range "0-2".
    if (wanted < 0 || static_cast<size_t>(wanted) >= objects_.size()) {
        throw BadRequest("no object " + std::to_string(wanted) + ": this editor has " +
                         std::to_string(objects_.size()) + " (0-" +
                         std::to_string(objects_.size() - 1) + ")");
    }
    return static_cast<size_t>(wanted);
}

bool EditHandler::unsaved() const
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    for (const auto& o : objects_) {
        if (o->state.unsaved()) {
            return true;
        }
    }
    return false;
}

bool EditHandler::saved_once() const
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    for (const auto& o : objects_) {
        if (o->saved_once) {
            return true;
        }
    }
    return false;
}

std::vector<EditHandler::TableOutcome> EditHandler::outcomes() const
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    std::vector<TableOutcome> list;
    for (const auto& o : objects_) {
        // An object with nothing unsaved reports no recovery pair, even when own_recovery is still
        // set.
        list.push_back(
            TableOutcome{o->table_path, o->saved_once, o->state.unsaved() ? o->own_recovery : ""});
    }
    return list;
}

void EditHandler::add_warning(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    warnings_.push_back(text);
}

std::string EditHandler::recover()
{
    // Both take state_mutex_ before recover_locked, so a recovery never runs alongside a change, a
    // save or a new object.
    const std::lock_guard<std::mutex> lock(state_mutex_);
    return recover_locked(false);
}

std::string EditHandler::autosave()
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    return recover_locked(true);
}

std::string EditHandler::recover_locked(bool changed_only)
{
    std::vector<std::string> written, lost;
    for (const auto& o : objects_) {
        // With changed_only, an unsaved object whose version equals recovered_version is skipped
        // as already recovered; objects with nothing unsaved still go to recover_object, and an
        // empty path from it adds nothing.
        if (changed_only && o->state.unsaved() && o->state.version() == o->recovered_version) {
            continue;
        }
        // A Failure is collected, not thrown at once, so every object is tried; afterwards one
        // Failure names each lost object and where the written ones went.
        try {
            const std::string path = recover_object(*o);
            if (!path.empty()) {
                written.push_back(path);
            }
        } catch (const Failure& e) {
            lost.push_back(o->table_path + ": " + e.what());
        }
    }
    if (!lost.empty()) {
        throw Failure(
            joined(lost, "; ") +
            (written.empty() ? "" : " (the others' are in " + joined(written, ", ") + ")"));
    }
    return joined(written, ", ");
}

json EditHandler::stale_reply_fields() const
{
    return json{{"error", "this page has not seen the latest change (made here or in another "
                          "tab): it has been brought up to date; do it again if it is still "
                          "needed"},
                {"version", version()}};
}

Response EditHandler::change(const Admitted& a, const std::string& body)
{
    const std::string& path = a.path;
    // Entry, keyframe and clear name a frame; the key list given to Body depends on the path, with
    // "entry" only for /api/entry.
    const bool framed = path == "/api/entry" || path == "/api/keyframe" || path == "/api/clear";
    const Body b = path == "/api/entry"
                       ? Body(body, {"version", "frame", "entry", "object", "request"})
                   : framed ? Body(body, {"version", "frame", "object", "request"})
                            : Body(body, {"version", "object", "request"});
    const long long version_seen = b.integer("version", 0, INT64_MAX);
    // frame must lie in 0..frames-1 of the video; undo and redo carry none and get 0, which they
    // never read.
    const int frame = framed ? static_cast<int>(b.integer("frame", 0, facts_.frames - 1)) : 0;
    // Here the object number is checked only against max_objects; whether such an object exists is
    // checked under the lock by object_named.
    const long long wanted = b.has("object") ? b.integer("object", 0, max_objects - 1) : 0;
    REGION entry{};
    if (path == "/api/entry") {
        const Body e =
            b.object("entry", {"x", "y", "width", "height", "cell", "blur_level", "flags"});
        // Every field is read and range-checked before the lock, so a refused body never holds it;
        // flags is set apart because it is a uint32_t bounded by meaningful_flags.
        entry = REGION{field(e, "x", entry_x_range),
                       field(e, "y", entry_y_range),
                       field(e, "width", entry_width_range),
                       field(e, "height", entry_height_range),
                       field(e, "cell", entry_cell_range),
                       field(e, "blur_level", entry_blur_range),
                       0};
        entry.flags = static_cast<uint32_t>(e.integer("flags", 0, meaningful_flags));
    }

    const std::lock_guard<std::mutex> lock(state_mutex_);
    const size_t k = object_named(wanted);
    // The stale check follows object_named, so an absent object is refused with 400 even when the
    // version is stale too.
    if (version_seen != version()) {
        return json_reply(409, stale_reply_fields());
    }
    EditState& state = objects_[k]->state;
    // Set, toggle and clear always count as done; undo and redo report whether there was a step to
    // take.
    bool done = true;
    if (path == "/api/entry") {
        state.set_entry(frame, entry);
    } else if (path == "/api/keyframe") {
        state.toggle_keyframe(frame);
    } else if (path == "/api/clear") {
        state.clear_entry(frame);
    } else if (path == "/api/undo") {
        done = state.undo();
    } else {
        done = state.redo();
    }
    json frames = json::array();
    // Only the frames that state.touched() gives are sent back, each with its entry, keyframe mark
    // and flag; none when undo or redo had no step.
    if (done) {
        for (const int n : state.touched()) {
            frames.push_back(json{
                {"n", n},
                {"entry", entry_json(state.table()[static_cast<size_t>(n)], state.keyframe(n))},
                {"flag", state.flag(n)}});
        }
    }
    json out{
        {"object", k}, {"frames", frames}, {"message", done ? "" : "nothing to " + path.substr(5)}};
    state_fields(out, k);
    return json_reply(200, out);
}

// Every table with unsaved changes (every table when none has: a save confirms what is on disk)
// is written, each on its own: one that fails is named, with where its changes are kept, and the
// others are saved all the same.
Response EditHandler::save(const Admitted&, const std::string& body)
{
    const Body b(body, {"version", "request"});
    const long long version_seen = b.integer("version", 0, INT64_MAX);
    const std::lock_guard<std::mutex> lock(state_mutex_);
    if (version_seen != version()) {
        return json_reply(409, stale_reply_fields());
    }
    // The objects due are picked before any write, so whether a save confirms every table depends
    // only on the state at the request.
    std::vector<size_t> due;
    for (size_t k = 0; k < objects_.size(); k++) {
        if (objects_[k]->state.unsaved()) {
            due.push_back(k);
        }
    }
    if (due.empty()) {
        for (size_t k = 0; k < objects_.size(); k++) {
            due.push_back(k);
        }
    }
    std::vector<std::string> saved, problems, warnings;
    json failed = json::array();
    bool only_changed_on_disk = true;
    for (const size_t k : due) {
        EditObject& o = *objects_[k];
        std::string problem, sidecar_problem;
        // The stamp of save_path is compared with the one kept from loading or from this editor's
        // last save; a difference in existence, size, modification time or checksum refuses the
        // write for that table alone.
        const bool changed_on_disk = disk_stamp(o.save_path) != o.on_disk;
        if (changed_on_disk) {
            problem = o.table_path + " was changed on disk since this editor loaded it (by " +
                      "another program); it is left as it is, and your changes stay ";
        } else {
            try {
                sidecar_problem = save_state(o.state, o.save_path);
            } catch (const Failure& e) {
                problem = std::string(e.what()) + "; your changes stay ";
            }
        }
        if (problem.empty()) {
            // The stamp is taken again at once, so the next save compares against the file this
            // editor has just written.
            o.on_disk = disk_stamp(o.save_path);
            o.saved_once = true;
            // After a save the recovery pair has nothing left to keep: it is removed, and
            // recovered_version is set to -1 for the next autosave.
            if (!o.own_recovery.empty()) {
                remove_recovery(o.own_recovery);
                o.own_recovery.clear();
                o.recovered_version = -1;
            }
            saved.push_back(o.table_path);
            if (!sidecar_problem.empty()) {
                warnings.push_back(sidecar_problem);
            }
            continue;
        }
        // Not saved: the changes go to the recovery pair now, not at the next autosave.
        try {
            recover_object(o);
            problem += "here and in " + o.own_recovery;
        } catch (const Failure& e) {
            // Still here, and the autosave tries again.
            problem += "here only: " + std::string(e.what());
        }
        // only_changed_on_disk stays true only while every failure so far was a change on disk; it
        // chooses 409 for those alone and 500 once any write failed.
        only_changed_on_disk = only_changed_on_disk && changed_on_disk;
        problems.push_back(problem);
        failed.push_back(json{{"object", k}, {"table", o.table_path}, {"error", problem}});
    }
    json out{{"saved", saved}, {"failed", failed}};
    if (!problems.empty()) {
        // For example "not saved: a.bin was changed on disk ...; not saved: b.bin ...; saved
        // c.bin".
        out["error"] = "not saved: " + joined(problems, "; not saved: ") +
                       (saved.empty() ? "" : "; saved " + joined(saved, ", "));
        out["changed_on_disk"] = only_changed_on_disk;
    } else {
        out["message"] = "saved " + joined(saved, ", ");
    }
    if (!warnings.empty()) {
        out["warning"] = joined(warnings, "; ");
        // Sidecar warnings join the message only when every table was saved; otherwise they appear
        // only under "warning".
        if (problems.empty()) {
            out["message"] = out["message"].get<std::string>() + "; " + joined(warnings, "; ");
        }
    }
    state_fields(out);
    return json_reply(problems.empty() ? 200 : only_changed_on_disk ? 409 : 500, out);
}

// A new object: its table made now, empty, beside the first one.
Response EditHandler::new_object(const Admitted&, const std::string& body)
{
    const Body b(body, {"version", "name", "request"});
    const long long version_seen = b.integer("version", 0, INT64_MAX);
    // The name may be up to 400 long.
    const std::string name = b.text("name", 400);
    const std::lock_guard<std::mutex> lock(state_mutex_);
    if (version_seen != version()) {
        return json_reply(409, stale_reply_fields());
    }
    // The same max_objects bounds every request's object index.
    if (objects_.size() >= max_objects) {
        return error(409, "this editor holds " + std::to_string(max_objects) +
                              " objects, the most it takes");
    }
    try {
        // The new table is made beside objects_[0]'s table; NameTaken becomes a 409 marked exists:
        // true, any other Failure a 500.
        objects_.push_back(create_object(objects_[0]->table_path, name, objects_, facts_.frames));
    } catch (const NameTaken& e) {
        return json_reply(409, json{{"error", e.what()}, {"exists", true}});
    } catch (const Failure& e) {
        return error(500, e.what());
    }
    // A new object is always appended, so its index is the last one.
    const size_t k = objects_.size() - 1;
    json out{
        {"object", k},
        {"message", "made " + objects_[k]->table_path + ", an empty table for the new object"}};
    state_fields(out, k);
    return json_reply(200, out);
}

} // namespace tools::edit
