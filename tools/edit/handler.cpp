#include "tools/edit/handler.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <nlohmann/json.hpp>

#include "tools/common/failure.h"
#include "tools/common/frame_runs.h"
#include "tools/common/text.h"
#include "tools/edit/body.h"
#include "tools/edit/files.h"
#include "tools/edit/page.h"
#include "tools/tables/limits.h"

namespace tools::edit {

struct EditHandler::Job {
    std::string kind;  // "track" or "render"
    std::string state; // "running", "done", "failed", "cancelled"
    int done = 0, total = 0;
    int first = 0, last = 0; // the stretch a tracking covers
    std::string message;
    long long id = 0;
};

namespace {

using nlohmann::json;

constexpr const char* json_type = "application/json; charset=utf-8";

// What every response says: not to be stored, framed, sniffed or followed by a referrer.
void common_headers(Response& r)
{
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    r.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
}

Response reply(int status, std::string type, std::string body)
{
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(type));
    r.body = std::move(body);
    return r;
}

// Texts that came from outside (a malformed body quoted in a message) may hold bytes that are
// not UTF-8: they are replaced, never a reason to fail.
std::string text_of(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Response json_reply(int status, const json& value)
{
    return reply(status, json_type, text_of(value));
}

Response error(int status, const std::string& message)
{
    return json_reply(status, json{{"error", message}});
}

bool same_text_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && lowercase(a) == lowercase(b);
}

// Every value of a header (names compare without case).
std::vector<std::string> header_values(const Request& r, std::string_view name)
{
    std::vector<std::string> values;
    for (const auto& [key, value] : r.headers) {
        if (same_text_ignoring_case(key, name)) {
            values.push_back(value);
        }
    }
    return values;
}

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); i++) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

// The value of cookie name in the Cookie headers; empty when absent.
std::string cookie(const Request& r, const std::string& name)
{
    for (const std::string& header : header_values(r, "Cookie")) {
        for (const std::string& part : split(header, ';')) {
            const std::string_view item = trimmed(part);
            const size_t eq = item.find('=');
            if (eq != std::string_view::npos && item.substr(0, eq) == name) {
                return std::string(item.substr(eq + 1));
            }
        }
    }
    return "";
}

bool plain_char(char c, std::string_view extra)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
}

// "/api/frame?n=12" -> path and query pairs; false for anything but plain names and values.
bool split_target(const std::string& target, std::string& path,
                  std::vector<std::pair<std::string, std::string>>& query)
{
    if (target.empty() || target[0] != '/' || target.size() > 512) {
        return false;
    }
    const size_t mark = target.find('?');
    path = target.substr(0, mark);
    if (!std::all_of(path.begin(), path.end(), [](char c) { return plain_char(c, "/._-"); })) {
        return false;
    }
    if (mark == std::string::npos) {
        return true;
    }
    for (const std::string& item : split(target.substr(mark + 1), '&')) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0) {
            return false;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (!std::all_of(key.begin(), key.end(), [](char c) { return plain_char(c, "_"); }) ||
            !std::all_of(value.begin(), value.end(), [](char c) { return plain_char(c, "_-"); })) {
            return false;
        }
        for (const auto& [k, v] : query) {
            if (k == key) {
                return false;
            }
        }
        query.emplace_back(key, value);
    }
    return true;
}

json entry_json(const REGION& e, bool keyframe)
{
    return json::array(
        {e.x, e.y, e.width, e.height, e.cell, e.blur_level, e.flags, keyframe ? 1 : 0});
}

json control_json(const Control& c)
{
    return json{{"ja", c.label_ja},
                {"en", c.label_en},
                {"min", c.min},
                {"max", c.max},
                {"default", c.fallback}};
}

// A render's output: a plain file name (no folder, not hidden), nothing else.
std::string output_name(const std::string& name)
{
    const bool plain =
        !name.empty() && name.size() <= 200 && name[0] != '.' && name[0] != '-' &&
        std::all_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80 || plain_char(c, " ._-()+,=@[]{}~#");
        });
    if (!plain) {
        throw BadRequest("the output must be a plain file name (it is written beside the "
                         "video), not \"" +
                         name + "\"");
    }
    return name;
}

} // namespace

std::string Response::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (same_text_ignoring_case(key, name)) {
            return value;
        }
    }
    return "";
}

EditHandler::EditHandler(Session session, EditState state, Media& media, Controls controls)
    : session_(std::move(session)), media_(media), controls_(std::move(controls)),
      facts_(media.facts()), state_(std::move(state))
{
}

EditHandler::~EditHandler() { stop_job(); }

void EditHandler::stop_job()
{
    cancel_ = true;
    if (job_thread_.joinable()) {
        job_thread_.join();
    }
}

bool EditHandler::unsaved() const
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    return state_.unsaved();
}

std::string EditHandler::recover()
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    if (!state_.unsaved()) {
        return "";
    }
    return save_recovery(state_, session_.table_path);
}

Response EditHandler::handle(const Request& request)
{
    Response r;
    try {
        r = route(request);
    } catch (const BadRequest& e) {
        r = error(400, e.what());
    } catch (const Busy& e) {
        r = error(503, e.what());
    } catch (const std::exception& e) {
        r = error(500, e.what());
    }
    common_headers(r);
    return r;
}

Response EditHandler::route(const Request& request)
{
    const std::string port = std::to_string(session_.port);
    const std::vector<std::string> hosts = header_values(request, "Host");
    if (hosts.size() != 1 || (hosts[0] != "127.0.0.1:" + port &&
                              !same_text_ignoring_case(hosts[0], "localhost:" + port))) {
        return reply(403, "text/plain; charset=utf-8",
                     "refused: this server answers only to http://127.0.0.1:" + port + "/\n");
    }
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    if (!split_target(request.target, path, query)) {
        return error(404, "no such page");
    }
    const bool get = request.method == "GET", post = request.method == "POST";
    if (!get && !post) {
        Response r = error(405, "only GET and POST are answered");
        r.headers.emplace_back("Allow", "GET, POST");
        return r;
    }
    const std::string cookie_name = "vlptv_edit_" + port;
    const bool signed_in = same_secret(cookie(request, cookie_name), session_.token);

    // The first page load trades the address's token for the cookie, then drops it from the
    // address bar.
    if (path == "/" && get && !query.empty()) {
        if (query.size() != 1 || query[0].first != "token" ||
            !same_secret(query[0].second, session_.token)) {
            return reply(403, "text/plain; charset=utf-8",
                         "refused: the address's token is not this session's; open the address "
                         "vlptv edit printed\n");
        }
        Response r = reply(303, "text/plain; charset=utf-8", "signed in\n");
        r.headers.emplace_back("Location", "/");
        r.headers.emplace_back("Set-Cookie", cookie_name + "=" + session_.token +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
        return r;
    }
    if (!signed_in) {
        return reply(403, "text/plain; charset=utf-8",
                     "refused: open the address vlptv edit printed (with its token)\n");
    }
    if (const PageFile* file = page_file(path)) {
        if (!get || !query.empty()) {
            return error(get ? 400 : 405, "the page's files take no query and no POST");
        }
        Response r = reply(200, std::string(file->type), std::string(file->body));
        r.headers.emplace_back("Content-Security-Policy",
                               "default-src 'none'; script-src 'self'; style-src 'self'; "
                               "img-src 'self' blob:; connect-src 'self'; base-uri 'none'; "
                               "form-action 'none'; frame-ancestors 'none'");
        return r;
    }
    if (path.rfind("/api/", 0) != 0) {
        return error(404, "no such page");
    }
    if (get) {
        return api_get(path, query);
    }
    // Changes come from the page itself: JSON (which a form on another site cannot send without
    // asking first), from this origin when the browser says where from.
    const std::vector<std::string> types = header_values(request, "Content-Type");
    if (types.size() != 1 || lowercase(types[0]).rfind("application/json", 0) != 0) {
        return error(415, "changes are sent as application/json");
    }
    for (const std::string& origin : header_values(request, "Origin")) {
        if (origin != "http://" + hosts[0]) {
            return error(403, "refused: the request comes from another site (" + origin + ")");
        }
    }
    for (const std::string& site : header_values(request, "Sec-Fetch-Site")) {
        if (site != "same-origin") {
            return error(403, "refused: the request comes from another site");
        }
    }
    if (!query.empty()) {
        return error(400, "changes take no query");
    }
    return api_post(path, request.body);
}

Response EditHandler::api_get(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& query)
{
    if (path == "/api/state" || path == "/api/status") {
        if (!query.empty()) {
            return error(400, path + " takes no query");
        }
        return reply(200, json_type, path == "/api/state" ? state_json() : status_json());
    }
    if (path == "/api/frame" || path == "/api/preview") {
        if (query.size() != 1 || query[0].first != "n") {
            return error(400, path + " takes one query, n=FRAME");
        }
        const std::optional<long long> n = whole_number(query[0].second);
        if (!n || *n < 0 || *n >= facts_.frames) {
            return error(400, "frame " + query[0].second + " is outside the video (frames 0-" +
                                  std::to_string(facts_.frames - 1) + ")");
        }
        const int frame = static_cast<int>(*n);
        if (path == "/api/frame") {
            return reply(200, "image/jpeg", media_.frame_jpeg(frame));
        }
        Table table;
        {
            const std::lock_guard<std::mutex> lock(state_mutex_);
            table = state_.table();
        }
        return reply(200, "image/png", media_.preview_png(frame, table));
    }
    return error(404, "no such request");
}

Response EditHandler::api_post(const std::string& path, const std::string& body)
{
    if (path == "/api/track") {
        return start_track(body);
    }
    if (path == "/api/render") {
        return start_render(body);
    }
    if (path == "/api/cancel") {
        const Body b(body, {});
        cancel_ = true;
        return json_reply(200, json::object());
    }
    if (path == "/api/entry" || path == "/api/keyframe" || path == "/api/clear" ||
        path == "/api/undo" || path == "/api/redo" || path == "/api/save") {
        return change(path, body);
    }
    return error(404, "no such request");
}

Response EditHandler::change(const std::string& path, const std::string& body)
{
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
        const auto field = [&](const char* name) {
            return static_cast<int16_t>(e.integer(name, INT16_MIN, INT16_MAX));
        };
        entry =
            REGION{field("x"),          field("y"), field("width"), field("height"), field("cell"),
                   field("blur_level"), 0};
        entry.flags = static_cast<uint32_t>(e.integer("flags", 0, meaningful_flags));
    }

    const std::lock_guard<std::mutex> lock(state_mutex_);
    if (version != state_.version()) {
        return json_reply(409, json{{"error", "this page has not seen the latest change (made "
                                              "here or in another tab): it has been brought up "
                                              "to date; do it again if it is still needed"},
                                    {"version", state_.version()}});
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
    } else if (path == "/api/redo") {
        done = state_.redo();
    } else {
        try {
            save_state(state_, session_.table_path);
        } catch (const Failure& e) {
            return error(500, std::string("not saved: ") + e.what());
        }
        return json_reply(200, json{{"version", state_.version()},
                                    {"unsaved", state_.unsaved()},
                                    {"message", "saved " + session_.table_path}});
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
    return json_reply(200, json{{"version", state_.version()},
                                {"unsaved", state_.unsaved()},
                                {"undo", state_.can_undo()},
                                {"redo", state_.can_redo()},
                                {"frames", frames},
                                {"message", done ? "" : "nothing to " + path.substr(5)}});
}

// The stretch around a frame between its neighbouring keyframes (or the video's ends), and the
// keyframes with a box that the tracks start from.
Response EditHandler::start_track(const std::string& body)
{
    const Body b(body, {"version", "frame"});
    const long long version = b.integer("version", 0, INT64_MAX);
    const int frame = static_cast<int>(b.integer("frame", 0, facts_.frames - 1));
    TrackWork work;
    work.margin = session_.margin;
    std::vector<std::pair<int, FrameState>> keys;
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        if (version != state_.version()) {
            return json_reply(409, json{{"error", "this page has not seen the latest change: "
                                                  "it has been brought up to date"},
                                        {"version", state_.version()}});
        }
        work.first = 0;
        work.last = facts_.frames - 1;
        for (int n = frame - 1; n >= 0; n--) {
            if (state_.keyframe(n)) {
                work.first = n;
                break;
            }
        }
        for (int n = frame + 1; n < facts_.frames; n++) {
            if (state_.keyframe(n)) {
                work.last = n;
                break;
            }
        }
        for (int n = work.first; n <= work.last; n++) {
            if (!state_.keyframe(n)) {
                continue;
            }
            const REGION& e = state_.table()[static_cast<size_t>(n)];
            keys.emplace_back(n, FrameState{e, true, ""});
            const bool inside = e.width > 0 && e.height > 0 && e.x < facts_.width &&
                                e.y < facts_.height && e.x + e.width > 0 && e.y + e.height > 0;
            if (inside) {
                work.keyframes.emplace_back(n, e);
            }
        }
    }
    if (work.keyframes.empty()) {
        return error(409, "no keyframe with a box in frames " + frame_run(work.first, work.last) +
                              ": draw the box on a frame there (or mark one with K) first");
    }
    std::string busy;
    const bool started = run_job(
        "track", work.first, work.last,
        [this, work, keys](const Report& report) {
            TrackedStretch outcome = media_.track(work, report);
            outcome.first = work.first;
            outcome.last = work.last;
            const std::lock_guard<std::mutex> lock(state_mutex_);
            // The keyframes the tracks started from must still be the keyframes there.
            for (int n = work.first; n <= work.last; n++) {
                const auto k = std::find_if(keys.begin(), keys.end(),
                                            [&](const auto& key) { return key.first == n; });
                const bool was = k != keys.end();
                if (state_.keyframe(n) != was ||
                    (was && !same_entry(state_.table()[static_cast<size_t>(n)], k->second.entry))) {
                    throw Failure("the keyframes of frames " + frame_run(work.first, work.last) +
                                  " changed while tracking: nothing was written; press T again");
                }
            }
            state_.apply_tracking(outcome);
            int flagged = 0;
            for (const std::string& f : outcome.flags) {
                flagged += f.empty() ? 0 : 1;
            }
            return "tracked frames " + frame_run(work.first, work.last) + ": " +
                   std::to_string(outcome.entries.size()) + " written, " + std::to_string(flagged) +
                   " flagged";
        },
        busy);
    if (!started) {
        return error(409, busy);
    }
    return json_reply(200, json{{"first", work.first}, {"last", work.last}});
}

Response EditHandler::start_render(const std::string& body)
{
    const Body b(body, {"version", "output", "overwrite", "lossless"});
    const long long version = b.integer("version", 0, INT64_MAX);
    RenderWork work;
    work.output = output_name(b.text("output", 400));
    work.overwrite = b.boolean("overwrite");
    work.lossless = b.boolean("lossless");
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        if (version != state_.version()) {
            return json_reply(409, json{{"error", "this page has not seen the latest change: "
                                                  "it has been brought up to date"},
                                        {"version", state_.version()}});
        }
        if (state_.unsaved()) {
            return error(409, "save first: render writes the video from the saved table");
        }
    }
    if (!work.overwrite && media_.output_exists(work.output)) {
        return json_reply(409,
                          json{{"error", work.output + " exists: replace it?"}, {"exists", true}});
    }
    std::string busy;
    if (!run_job(
            "render", 0, 0,
            [this, work](const Report& report) { return media_.render(work, report); }, busy)) {
        return error(409, busy);
    }
    return json_reply(200, json{{"output", work.output}});
}

bool EditHandler::run_job(const std::string& kind, int first, int last,
                          std::function<std::string(const Report&)> work, std::string& busy)
{
    const std::lock_guard<std::mutex> claim(job_mutex_);
    if (job_ && job_->state == "running") {
        busy = "busy: a " + job_->kind + " is running";
        return false;
    }
    if (job_thread_.joinable()) {
        job_thread_.join();
    }
    job_ = std::make_unique<Job>();
    job_->kind = kind;
    job_->state = "running";
    job_->first = first;
    job_->last = last;
    job_->id = ++jobs_started_;
    cancel_ = false;
    job_thread_ = std::thread([this, work = std::move(work)] {
        const Report report = [this](int done, int total) {
            {
                const std::lock_guard<std::mutex> lock(job_mutex_);
                job_->done = done;
                job_->total = total;
            }
            if (cancel_) {
                throw Cancelled{};
            }
        };
        std::string state = "done", message;
        try {
            message = work(report);
        } catch (const Cancelled&) {
            state = "cancelled";
            message = "stopped: nothing was written";
        } catch (const std::exception& e) {
            state = "failed";
            message = e.what();
        }
        const std::lock_guard<std::mutex> lock(job_mutex_);
        job_->state = state;
        job_->message = message;
    });
    return true;
}

std::string EditHandler::status_json() const
{
    json job = nullptr;
    {
        const std::lock_guard<std::mutex> lock(job_mutex_);
        if (job_) {
            job = json{{"kind", job_->kind},       {"state", job_->state}, {"done", job_->done},
                       {"total", job_->total},     {"first", job_->first}, {"last", job_->last},
                       {"message", job_->message}, {"id", job_->id}};
        }
    }
    const std::lock_guard<std::mutex> lock(state_mutex_);
    return json{{"version", state_.version()},
                {"unsaved", state_.unsaved()},
                {"undo", state_.can_undo()},
                {"redo", state_.can_redo()},
                {"job", job}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EditHandler::state_json() const
{
    json tracks = json::array(), checks = json::array();
    for (const Control& c : controls_.tracks) {
        tracks.push_back(control_json(c));
    }
    for (const Control& c : controls_.checks) {
        checks.push_back(control_json(c));
    }
    json status = json::parse(status_json());
    const std::lock_guard<std::mutex> lock(state_mutex_);
    json frames = json::array(), flags = json::array();
    for (int n = 0; n < state_.frames(); n++) {
        frames.push_back(entry_json(state_.table()[static_cast<size_t>(n)], state_.keyframe(n)));
        if (!state_.flag(n).empty()) {
            if (!flags.empty() && flags.back()[1] == n - 1 && flags.back()[2] == state_.flag(n)) {
                flags.back()[1] = n;
            } else {
                flags.push_back(json::array({n, n, state_.flag(n)}));
            }
        }
    }
    status["video"] = json{{"name", facts_.name},
                           {"width", facts_.width},
                           {"height", facts_.height},
                           {"frames", facts_.frames},
                           {"rate", json::array({facts_.rate_num, facts_.rate_den})},
                           {"numbering", facts_.by_time ? "time" : "decoded"}};
    status["table"] = session_.table_path;
    status["controls"] = json{{"tracks", tracks}, {"checks", checks}};
    status["reach"] = json{{"x_end", reach_x_end},
                           {"y_end", reach_y_end},
                           {"mosaic_x_end", mosaic_x_end},
                           {"mosaic_y_end", mosaic_y_end}};
    status["frames"] = std::move(frames);
    status["flags"] = std::move(flags);
    status["version"] = state_.version();
    status["unsaved"] = state_.unsaved();
    return text_of(status);
}

} // namespace tools::edit
