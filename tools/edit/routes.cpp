// Which request goes where: one table of method and path, and the answers that read the state.
#include <array>
#include <string_view>

#include "tools/common/failure.h"
#include "tools/common/text.h"
#include "tools/edit/answered.h"
#include "tools/edit/body.h"
#include "tools/edit/handler.h"
#include "tools/edit/page.h"
#include "tools/edit/replies.h"
#include "tools/tables/limits.h"

namespace tools::edit {

using nlohmann::json;

// Maps a method and path to the EditHandler member that answers it. route scans the table in
// order, and each path appears once, so at most one entry matches. A path sent with the other
// method matches nothing and gets a 404.
struct Routes {
    struct Route {
        // Compared with Admitted::get: true entries answer GET, false entries answer POST.
        bool get;
        std::string_view path;
        // Every answer takes the admitted request and the raw body, so GET and POST entries share
        // one pointer type.
        Response (EditHandler::*answer)(const Admitted&, const std::string& body);
    };
    static constexpr std::array<Route, 14> table = {{
        {true, "/api/state", &EditHandler::get_state},
        {true, "/api/status", &EditHandler::get_status},
        {true, "/api/frame", &EditHandler::get_picture},
        {true, "/api/preview", &EditHandler::get_picture},
        {false, "/api/entry", &EditHandler::change},
        {false, "/api/keyframe", &EditHandler::change},
        {false, "/api/clear", &EditHandler::change},
        {false, "/api/undo", &EditHandler::change},
        {false, "/api/redo", &EditHandler::change},
        {false, "/api/save", &EditHandler::save},
        {false, "/api/track", &EditHandler::start_track},
        {false, "/api/render", &EditHandler::start_render},
        {false, "/api/cancel", &EditHandler::cancel},
        {false, "/api/object", &EditHandler::new_object},
    }};
};

namespace {

// The control's fallback is served under the key "default".
json control_json(const Control& c)
{
    return json{{"ja", c.label_ja},
                {"en", c.label_en},
                {"min", c.min},
                {"max", c.max},
                {"default", c.fallback}};
}

json range_json(FieldRange r) { return json::array({r.min, r.max}); }

// A state's frames ([x, y, width, height, cell, blur passes, flags, keyframe]) and its flagged
// runs ([first, last, reason]).
void frames_json(const EditState& state, json& frames, json& flags)
{
    // Both outputs start as empty arrays, so a state with no frames serves [] and not null.
    frames = json::array();
    flags = json::array();
    for (int n = 0; n < state.frames(); n++) {
        const REGION& e = state.table()[static_cast<size_t>(n)];
        frames.push_back(json::array({e.x, e.y, e.width, e.height, e.cell, e.blur_level, e.flags,
                                      state.keyframe(n) ? 1 : 0}));
        if (!state.flag(n).empty()) {
            // A flag extends the last run only when that run ends on the previous frame with the
            // same text. For example, "blur" on frames 3, 4 and 5 and "x" on 6 give [3,5,"blur"]
            // and [6,6,"x"]. An unflagged frame 4 would split the first run into [3,3] and [5,5].
            if (!flags.empty() && flags.back()[1] == n - 1 && flags.back()[2] == state.flag(n)) {
                flags.back()[1] = n;
            } else {
                flags.push_back(json::array({n, n, state.flag(n)}));
            }
        }
    }
}

// The page's own files, with the policy that keeps anything else out of it.
Response page(const PageFile& file, const Admitted& a)
{
    // A POST gets 405, even with a query. A GET with any query gets 400.
    if (!a.get || !a.query.empty()) {
        return error(a.get ? 400 : 405, "the page's files take no query and no POST");
    }
    Response r = reply(200, std::string(file.type), std::string(file.body));
    // Lets the page load scripts, styles and connections only from its own origin, and images from
    // its origin or blob: URLs. Nothing may frame it.
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; script-src 'self'; style-src 'self'; "
                           "img-src 'self' blob:; connect-src 'self'; base-uri 'none'; "
                           "form-action 'none'; frame-ancestors 'none'");
    return r;
}

} // namespace

Response EditHandler::handle(const Request& request)
{
    Response r;
    // BadRequest becomes 400, Busy becomes 503 and any other std::exception becomes 500, each
    // carrying what(). Anything not derived from std::exception is not caught here.
    try {
        r = route(request);
    } catch (const BadRequest& e) {
        r = error(400, e.what());
    } catch (const Busy& e) {
        r = error(503, e.what());
    } catch (const std::exception& e) {
        r = error(500, e.what());
    }
    // Added on every path, refusals and errors included, after any headers the answer set itself.
    add_common_headers(r);
    return r;
}

Response EditHandler::route(const Request& request)
{
    Admitted a;
    // admit fills a. A response it returns is sent as it is, before any page file or route is
    // looked at.
    if (std::optional<Response> refused = admit(request, session_, a)) {
        return *refused;
    }
    // Page files are checked before the table, so a path that names a page file is never routed.
    if (const PageFile* file = page_file(a.path)) {
        return page(*file, a);
    }
    for (const Routes::Route& route : Routes::table) {
        if (route.get == a.get && route.path == a.path) {
            if (route.get) {
                return (this->*route.answer)(a, request.body);
            }
            // A change sent again (its answer lost) is answered as it was, not made twice.
            return answered_.once(request_id(request.body), a.path, request.body,
                                  [&] { return (this->*route.answer)(a, request.body); });
        }
    }
    // The rfind at position 0 tests a prefix: "/api/x" gets "no such request", while "/x" gets "no
    // such page".
    return error(404, a.path.rfind("/api/", 0) == 0 ? "no such request" : "no such page");
}

// Callers hold state_mutex_. "unsaved" is true when any object has unsaved changes, but "undo" and
// "redo" come from object k alone. objects_ must hold an object at index k.
void EditHandler::state_fields(json& out, size_t k) const
{
    json objects = json::array();
    bool unsaved = false;
    for (const auto& o : objects_) {
        objects.push_back(json{{"name", o->name},
                               {"table", o->table_path},
                               {"unsaved", o->state.unsaved()},
                               {"undo", o->state.can_undo()},
                               {"redo", o->state.can_redo()}});
        unsaved = unsaved || o->state.unsaved();
    }
    out["version"] = version();
    out["unsaved"] = unsaved;
    out["undo"] = objects_[k]->state.can_undo();
    out["redo"] = objects_[k]->state.can_redo();
    out["objects"] = std::move(objects);
}

Response EditHandler::get_status(const Admitted& a, const std::string&)
{
    if (!a.query.empty()) {
        return error(400, a.path + " takes no query");
    }
    // The job's status is read before state_mutex_ is taken; only the objects' state is read under
    // the lock.
    json out{{"job", jobs_.status()}};
    const std::lock_guard<std::mutex> lock(state_mutex_);
    state_fields(out);
    return json_reply(200, out);
}

Response EditHandler::get_state(const Admitted& a, const std::string&)
{
    if (!a.query.empty()) {
        return error(400, a.path + " takes no query");
    }
    json tracks = json::array(), checks = json::array();
    for (const Control& c : controls_.tracks) {
        tracks.push_back(control_json(c));
    }
    for (const Control& c : controls_.checks) {
        checks.push_back(control_json(c));
    }
    json out{{"job", jobs_.status()}};
    out["video"] = json{{"name", facts_.name},
                        {"width", facts_.width},
                        {"height", facts_.height},
                        {"frames", facts_.frames},
                        {"rate", json::array({facts_.rate_num, facts_.rate_den})},
                        {"numbering", facts_.by_time ? "time" : "decoded"}};
    out["controls"] = json{{"tracks", tracks}, {"checks", checks}, {"whole", controls_.whole}};
    out["limits"] = json{{"x", range_json(entry_x_range)},
                         {"y", range_json(entry_y_range)},
                         {"width", range_json(entry_width_range)},
                         {"height", range_json(entry_height_range)},
                         {"cell", range_json(entry_cell_range)},
                         {"blur_level", range_json(entry_blur_range)},
                         {"flags", json::array({0, meaningful_flags})}};
    out["reach"] = json{{"x_end", reach_x_end},
                        {"y_end", reach_y_end},
                        {"mosaic_x_end", mosaic_x_end},
                        {"mosaic_y_end", mosaic_y_end}};
    // The frames, flags and version under one lock: one state, never two halves.
    const std::lock_guard<std::mutex> lock(state_mutex_);
    std::vector<std::string> recoveries;
    json objects = json::array();
    for (const auto& o : objects_) {
        // Recovery files of all objects are joined in object order into one list.
        recoveries.insert(recoveries.end(), o->recoveries_found.begin(), o->recoveries_found.end());
        json object{{"name", o->name}, {"table", o->table_path}};
        frames_json(o->state, object["frames"], object["flags"]);
        objects.push_back(std::move(object));
    }
    // The first object's table, frames and flags as they were served when there was one.
    out["table"] = objects_[0]->table_path;
    // Copied, not moved, because the objects' own entries are moved out further down.
    out["frames"] = objects[0]["frames"];
    out["flags"] = objects[0]["flags"];
    out["recovery"] = recoveries;
    out["warnings"] = warnings_;
    state_fields(out);
    // The objects' frames and flags beside the fields each answer gives of them.
    for (size_t k = 0; k < objects.size(); k++) {
        out["objects"][k]["frames"] = std::move(objects[k]["frames"]);
        out["objects"][k]["flags"] = std::move(objects[k]["flags"]);
    }
    return json_reply(200, out);
}

// /api/frame?n=N[&w=W] (the video's picture as JPEG, W pixels wide) and /api/preview?n=N (as
// render saves it, PNG).
Response EditHandler::get_picture(const Admitted& a, const std::string&)
{
    // One parser serves both paths: "w" is accepted only for /api/frame and "object" only for
    // /api/preview.
    const bool frame = a.path == "/api/frame";
    long long width = 0;
    long long object = 0;
    bool has_n = false;
    std::string n_text;
    // A repeated n keeps its last value. Any other key, or a key sent to the wrong path, clears
    // has_n and stops the scan, which ends in the usage error.
    for (const auto& [key, value] : a.query) {
        if (key == "n") {
            has_n = true;
            n_text = value;
        } else if (key == "object" && !frame) {
            const std::optional<long long> k = whole_number(value);
            if (!k || *k >= static_cast<long long>(max_objects)) {
                return error(400, "no object " + value);
            }
            object = *k;
        } else if (key == "w" && frame) {
            const std::optional<long long> w = whole_number(value);
            // With a video 1280 wide, w=8 or w=2000 gets 400 and w=640 is taken. Without w, width
            // stays 0 and is passed on as it is.
            if (!w || *w < 16 || *w > facts_.width) {
                return error(400, "width " + value + " is outside 16-" +
                                      std::to_string(facts_.width) + " (the video's width)");
            }
            width = *w;
        } else {
            has_n = false;
            break;
        }
    }
    if (!has_n) {
        return error(400, a.path + (frame ? " takes n=FRAME and optionally w=WIDTH"
                                          : " takes n=FRAME and optionally object=K"));
    }
    const std::string& text = n_text;
    const std::optional<long long> n = whole_number(text);
    // With 300 frames, n=300 or n=-1 gets 400 naming frames 0-299.
    if (!n || *n < 0 || *n >= facts_.frames) {
        return error(400, "frame " + text + " is outside the video (frames 0-" +
                              std::to_string(facts_.frames - 1) + ")");
    }
    if (frame) {
        return reply(200, "image/jpeg",
                     media_.frame_jpeg(static_cast<int>(*n), static_cast<int>(width)));
    }
    // The table is assigned under state_mutex_, and preview_png runs only after the lock is
    // released.
    Table table;
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        table = objects_[object_named(object)]->state.table();
    }
    return reply(200, "image/png", media_.preview_png(static_cast<int>(*n), table));
}

Response EditHandler::cancel(const Admitted&, const std::string& body)
{
    // Built before jobs_.cancel, so if it throws, nothing is cancelled.
    const Body b(body, {"request"});
    const bool running = jobs_.cancel();
    // The "cancelled" field is exactly what jobs_.cancel returned.
    return json_reply(200, json{{"cancelled", running}});
}

} // namespace tools::edit
