// The table's changes, its saves and its recoveries.
#include "tools/edit/handler.h"

#include <filesystem>

#include "tools/common/failure.h"
#include "tools/common/table_lock.h"
#include "tools/edit/body.h"
#include "tools/edit/replies.h"
#include "tools/tables/limits.h"

namespace tools::edit {
namespace {

using nlohmann::json;

json entry_json(const REGION& e, bool keyframe)
{
    return json::array(
        {e.x, e.y, e.width, e.height, e.cell, e.blur_level, e.flags, keyframe ? 1 : 0});
}

// An entry's field, refused (400) outside its range.
int16_t field(const Body& e, const char* name, FieldRange range)
{
    return static_cast<int16_t>(e.integer(name, range.min, range.max));
}

} // namespace

EditHandler::EditHandler(Session session, EditState state, Media& media, Controls controls)
    : session_(std::move(session)), save_path_(followed_path(session_.table_path)), media_(media),
      controls_(std::move(controls)), facts_(media.facts()),
      recoveries_found_(recovery_files(session_.table_path)), state_(std::move(state)),
      on_disk_(disk_stamp(save_path_))
{
}

EditHandler::~EditHandler() { stop_job(); }

void EditHandler::stop_job() { jobs_.stop(); }

bool EditHandler::unsaved() const
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    return state_.unsaved();
}

bool EditHandler::saved_once() const
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    return saved_once_;
}

void EditHandler::add_warning(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    warnings_.push_back(text);
}

std::string EditHandler::recover()
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    return recover_locked();
}

std::string EditHandler::autosave()
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    if (state_.unsaved() && state_.version() == recovered_version_) {
        return "";
    }
    return recover_locked();
}

std::string EditHandler::recover_locked()
{
    if (!state_.unsaved()) {
        // Undone back to what is saved: an earlier recovery of this editor holds nothing more.
        if (!own_recovery_.empty()) {
            remove_recovery(own_recovery_);
            own_recovery_.clear();
            recovered_version_ = -1;
        }
        return "";
    }
    std::string problem;
    if (own_recovery_.empty()) {
        own_recovery_ = new_recovery_path(session_.table_path);
    }
    try {
        write_recovery(state_, own_recovery_);
        recovered_version_ = state_.version();
        return own_recovery_;
    } catch (const Failure& e) {
        problem = e.what();
    }
    // The table's folder cannot take it (full, read-only now): the private folder.
    own_recovery_ = new_recovery_path(session_.table_path, private_recovery_folder());
    try {
        write_recovery(state_, own_recovery_);
    } catch (const Failure& e) {
        own_recovery_.clear();
        throw Failure(problem + "; and " + e.what());
    }
    recovered_version_ = state_.version();
    return own_recovery_;
}

json EditHandler::stale_reply_fields() const
{
    return json{{"error", "this page has not seen the latest change (made here or in another "
                          "tab): it has been brought up to date; do it again if it is still "
                          "needed"},
                {"version", state_.version()}};
}

Response EditHandler::change(const Admitted& a, const std::string& body)
{
    const std::string& path = a.path;
    const bool framed = path == "/api/entry" || path == "/api/keyframe" || path == "/api/clear";
    const Body b = path == "/api/entry" ? Body(body, {"version", "frame", "entry"})
                   : framed             ? Body(body, {"version", "frame"})
                                        : Body(body, {"version"});
    const long long version = b.integer("version", 0, INT64_MAX);
    const int frame = framed ? static_cast<int>(b.integer("frame", 0, facts_.frames - 1)) : 0;
    REGION entry{};
    if (path == "/api/entry") {
        const Body e =
            b.object("entry", {"x", "y", "width", "height", "cell", "blur_level", "flags"});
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
    if (version != state_.version()) {
        return json_reply(409, stale_reply_fields());
    }
    bool done = true;
    if (path == "/api/entry") {
        state_.set_entry(frame, entry);
    } else if (path == "/api/keyframe") {
        state_.toggle_keyframe(frame);
    } else if (path == "/api/clear") {
        state_.clear_entry(frame);
    } else if (path == "/api/undo") {
        done = state_.undo();
    } else {
        done = state_.redo();
    }
    json frames = json::array();
    if (done) {
        for (const int n : state_.touched()) {
            frames.push_back(json{
                {"n", n},
                {"entry", entry_json(state_.table()[static_cast<size_t>(n)], state_.keyframe(n))},
                {"flag", state_.flag(n)}});
        }
    }
    json out{{"frames", frames}, {"message", done ? "" : "nothing to " + path.substr(5)}};
    state_fields(out);
    return json_reply(200, out);
}

Response EditHandler::save(const Admitted&, const std::string& body)
{
    const Body b(body, {"version"});
    const long long version = b.integer("version", 0, INT64_MAX);
    const std::lock_guard<std::mutex> lock(state_mutex_);
    if (version != state_.version()) {
        return json_reply(409, stale_reply_fields());
    }
    const std::string& table = session_.table_path;
    const std::string kept =
        own_recovery_.empty() ? std::string("here") : "here and in " + own_recovery_;
    if (disk_stamp(save_path_) != on_disk_) {
        return json_reply(409, json{{"error", "not saved: " + table + " was changed on disk " +
                                                  "since this editor loaded it (by another "
                                                  "program); it is left as it is, and your " +
                                                  "changes stay " + kept},
                                    {"version", state_.version()},
                                    {"changed_on_disk", true}});
    }
    std::string sidecar_problem;
    try {
        sidecar_problem = save_state(state_, save_path_);
    } catch (const Failure& e) {
        return json_reply(500, json{{"error", std::string("not saved: ") + e.what() +
                                                  "; your changes stay " + kept},
                                    {"version", state_.version()}});
    }
    on_disk_ = disk_stamp(save_path_);
    saved_once_ = true;
    if (!own_recovery_.empty()) {
        remove_recovery(own_recovery_);
        own_recovery_.clear();
        recovered_version_ = -1;
    }
    json out{{"message", "saved " + table}};
    if (!sidecar_problem.empty()) {
        out["message"] = "saved " + table + "; " + sidecar_problem;
        out["warning"] = sidecar_problem;
    }
    state_fields(out);
    return json_reply(200, out);
}

} // namespace tools::edit
