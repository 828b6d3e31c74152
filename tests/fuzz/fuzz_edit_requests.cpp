// Any requests to the editor's server (vlptv edit), run through its request handling over a
// folder of its own, with a video side that decodes nothing (tests/edit_fake_media.h). The input
// is up to eight requests, each written as
//
//   METHOD TARGET
//   Name: value        (any number of header lines)
//                      (an empty line)
//   body               (up to the next line "~~~" or the end)
//
// and the rules, checked after every request (once any job it started has ended):
// - nothing crashes and nothing fails inside (no 500), and no CORS header is ever sent;
// - no file in the folder but the tables and the keyframe files beside them is created, changed
//   or removed, and those only by a save that names the table among those it saved; a new
//   object (POST /api/object answered with 200) makes its table, empty, and its lock, nothing
//   else;
// - a refused request (any status but 200 and the 303 of signing in) leaves the state as it
//   was: the same version, the same frames, the same flags.
//
// Each run has an editor of its own, made afresh over the folder as it was. What cost a run far
// more than its requests (a JSON state served and parsed twice a request, the folder listed and
// compared twice a request, the table decoded and checksummed) is done once or only when needed:
// the state is read straight from the editor, the folder is watched with inotify and put back
// only after a run that wrote in it, the table's state is made once.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/edit_fake_media.h"
#include "tests/fuzz/rules.h"
#include "tools/common/table_lock.h"
#include "tools/edit/handler.h"
#include "tools/edit/sidecar.h"
#include "tools/tables/table.h"

namespace tools::edit {

// What the page is served of an editor's state, less the job (the version, each object's name,
// table, frames with their keyframes and flags, what is unsaved and can be undone or redone, the
// recoveries found and the warnings), read without a request; and whether a job runs.
struct HandlerProbe {
    static void state(const EditHandler& h, std::string& out)
    {
        const std::lock_guard<std::mutex> lock(h.state_mutex_);
        out.clear();
        out.append(std::to_string(h.version())).append("\n");
        for (const auto& o : h.objects_) {
            const EditState& s = o->state;
            out.append(o->name).append("\t").append(o->table_path).append("\t");
            out.append(s.unsaved() ? "unsaved " : "").append(s.can_undo() ? "undo " : "");
            out.append(s.can_redo() ? "redo\n" : "\n");
            for (int n = 0; n < s.frames(); n++) {
                const REGION& e = s.table()[static_cast<size_t>(n)];
                out.append(reinterpret_cast<const char*>(&e), sizeof e);
                out.append(s.keyframe(n) ? "k" : "-").append(s.flag(n)).append("\n");
            }
            for (const std::string& r : o->recoveries_found) {
                out.append(r).append("\n");
            }
        }
        for (const std::string& w : h.warnings_) {
            out.append(w).append("\n");
        }
    }
    static std::string table(const EditHandler& h, size_t k)
    {
        const std::lock_guard<std::mutex> lock(h.state_mutex_);
        return h.objects_.at(k)->table_path;
    }
    // Stops any job and takes the first object's table out of the editor, which is only to be
    // destroyed then.
    static Table take_table(EditHandler& h)
    {
        h.stop_job();
        const std::lock_guard<std::mutex> lock(h.state_mutex_);
        return std::move(const_cast<Table&>(h.objects_[0]->state.table()));
    }
    static bool job_running(const EditHandler& h)
    {
        const nlohmann::json job = h.jobs_.status();
        return !job.is_null() && job["state"] == "running";
    }
};

} // namespace tools::edit

namespace {

namespace fs = std::filesystem;
using tools::edit::HandlerProbe;
using tools::edit::Request;
using tools::edit::Response;

using fuzz::broken;

// The folder the server works in: the table, the video it names, and a bystander file and
// folder that no request may reach; watched for any file made, written, renamed or removed.
// The table is not on disk when a run starts (an editor started on a new table, its state given
// here): an editor checksums a table it finds, byte by byte, which would cost a run more than
// all its requests; a save writes it, and later saves meet it as any saved table.
struct Folder {
    fs::path dir;
    fs::path table;
    tools::Table loaded; // the table's state
    // The 160,000 bytes a run's editor holds its table in, handed on from each run's editor to
    // the next and filled with the table's state again: under the address sanitizer a new one per
    // run, filled entry by entry and unmapped when freed, costs more than all the requests.
    tools::Table buffer;
    const tools::edit::Controls controls = test::fake_controls();

    // The table's state, in the buffer the last run's editor left.
    tools::Table table_state()
    {
        if (buffer.size() != loaded.size()) {
            buffer = tools::Table(loaded.size());
        }
        std::memcpy(buffer.data(), loaded.data(), loaded.size() * sizeof(REGION));
        return std::move(buffer);
    }
    int watch = -1;
    std::map<int, fs::path> watched; // by watch descriptor
    std::set<std::string> present;   // every file and folder in it now
    bool touched = false;            // by this run

    Folder()
    {
        // In memory where there is a tmpfs: the saves' fsyncs cost nothing there.
        char name[] = "/dev/shm/fuzz_edit_requests_XXXXXX";
        char on_disk[] = "/tmp/fuzz_edit_requests_XXXXXX";
        const char* made = mkdtemp(name);
        if (made == nullptr && (made = mkdtemp(on_disk)) == nullptr) {
            broken("no temporary folder");
        }
        dir = made;
        table = dir / "t.dat";
        loaded = tools::Table(REGION_TABLE_SIZE, REGION{});
        for (int n = 10; n < 20; n++) {
            loaded[static_cast<size_t>(n)] = REGION{static_cast<int16_t>(n), 5, 40, 30, 8, 1, 3};
        }
        write(dir / "clip.mp4", "not a video: the media side is a stand-in");
        write(dir / "notes.txt", "the user's own file");
        fs::create_directory(dir / "sub");
        write(dir / "sub" / "t.dat", tools::encode_table(loaded));
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch < 0) {
            broken("no inotify");
        }
        for (const fs::path& folder : {dir, dir / "sub"}) {
            const int wd = inotify_add_watch(watch, folder.c_str(),
                                             IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                                 IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO);
            if (wd < 0) {
                broken("cannot watch " + folder.string());
            }
            watched[wd] = folder;
        }
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            present.insert(e.path().string());
        }
    }
    ~Folder()
    {
        close(watch);
        fs::remove_all(dir);
    }

    static void write(const fs::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The paths any file event named since the last call.
    std::set<std::string> events()
    {
        std::set<std::string> paths;
        alignas(inotify_event) char got_events[16384];
        for (;;) {
            const ssize_t got = read(watch, got_events, sizeof got_events);
            if (got <= 0) {
                return paths;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(got_events + at);
                if ((e->mask & IN_Q_OVERFLOW) != 0) {
                    broken("the folder's events overflowed");
                }
                const auto folder = watched.find(e->wd);
                if (folder != watched.end() && e->len > 0) {
                    paths.insert((folder->second / e->name).string());
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

    // As every run starts: no table yet, no keyframe file, no table of a new object. Only a run
    // that wrote in the folder left anything to put back.
    void reset()
    {
        if (!touched) {
            return;
        }
        std::vector<fs::path> made;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".dat") || name.ends_with(".dat.vlptv-edit")) {
                made.push_back(e.path());
            }
        }
        for (const fs::path& path : made) {
            fs::remove(path);
        }
        events();
        present.clear();
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            present.insert(e.path().string());
        }
        touched = false;
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

// The requests of the input.
std::vector<Request> requests_of(std::string_view text)
{
    std::vector<Request> out;
    while (!text.empty() && out.size() < 8) {
        const size_t end = text.find("\n~~~\n");
        std::string_view one = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 5);
        Request r;
        const auto line = [&]() {
            const size_t nl = one.find('\n');
            const std::string_view l = one.substr(0, nl);
            one.remove_prefix(nl == std::string_view::npos ? one.size() : nl + 1);
            return l;
        };
        const std::string_view first = line();
        const size_t space = first.find(' ');
        r.method = std::string(first.substr(0, space));
        r.target = space == std::string_view::npos ? "" : std::string(first.substr(space + 1));
        for (std::string_view h = line(); !h.empty(); h = line()) {
            const size_t colon = h.find(':');
            std::string_view value = colon == std::string_view::npos ? "" : h.substr(colon + 1);
            if (value.starts_with(' ')) {
                value.remove_prefix(1);
            }
            r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
        }
        r.body = std::string(one);
        out.push_back(std::move(r));
    }
    return out;
}

// Waits until no job runs (the stand-in's tracking and rendering end at once, on their thread).
void wait_for_jobs(const tools::edit::EditHandler& handler)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (HandlerProbe::job_running(handler)) {
        if (std::chrono::steady_clock::now() > end) {
            broken("a job never ended");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

bool sends_cors(const Response& r)
{
    for (const auto& [name, value] : r.headers) {
        std::string lower;
        for (const char c : name) {
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lower.starts_with("access-control-")) {
            return true;
        }
    }
    return false;
}

std::string shown(const Request& r)
{
    return r.method + " " + r.target + " (" + std::to_string(r.body.size()) + "-byte body)";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Folder& f = folder();
    f.reset();
    const std::vector<Request> requests =
        requests_of(std::string_view(reinterpret_cast<const char*>(data), size));
    test::FakeMedia media;
    tools::edit::EditHandler handler(
        tools::edit::Session{test::edit_port, test::edit_token, f.table.string(), 20},
        tools::edit::EditState(f.table_state(), 100), media, f.controls);
    // The editor's table buffer goes to the next run's, once no job can use it.
    struct HandOn {
        Folder& f;
        tools::edit::EditHandler& handler;
        ~HandOn() { f.buffer = HandlerProbe::take_table(handler); }
    } hand_on{f, handler};
    // The state before and after a request, in buffers kept from run to run.
    static std::string state, after;
    HandlerProbe::state(handler, state);
    for (const Request& request : requests) {
        const Response r = handler.handle(request);
        wait_for_jobs(handler);
        if (r.status == 500) {
            broken(shown(request) + " failed inside: " + r.body);
        }
        if (sends_cors(r)) {
            broken(shown(request) + " was answered with a CORS header");
        }
        // What the request may write: the tables a save says it saved, with their keyframe
        // files; a new object's table and lock.
        std::vector<std::string> may_write;
        const bool post = request.method == "POST";
        if (post && request.target == "/api/save" && (r.status == 200 || r.status == 409)) {
            const nlohmann::json answer = nlohmann::json::parse(r.body);
            for (const auto& saved : answer.value("saved", nlohmann::json::array())) {
                may_write.push_back(saved.get<std::string>());
                may_write.push_back(tools::edit::sidecar_path(saved.get<std::string>()));
            }
        }
        if (post && request.target == "/api/object" && r.status == 200) {
            const size_t k = nlohmann::json::parse(r.body)["object"].get<size_t>();
            const std::string made = HandlerProbe::table(handler, k);
            may_write = {made, tools::table_lock_path(made)};
        }
        const bool refused = r.status != 200 && r.status != 303;
        // A save that wrote some tables and not others changed what it wrote, and says so.
        const bool partly_saved = post && request.target == "/api/save" && !may_write.empty();
        HandlerProbe::state(handler, after);
        if (refused && !partly_saved && after != state) {
            broken(shown(request) + " was refused (" + std::to_string(r.status) +
                   ") but the state changed");
        }
        state.swap(after);
        // Every file an event named: made, written or replaced only where allowed, and never
        // removed; one made and gone again within the request (a temporary file) is no change.
        for (const std::string& path : f.events()) {
            f.touched = true;
            struct stat st {};
            const bool there = lstat(path.c_str(), &st) == 0;
            const bool was = f.present.count(path) != 0;
            const bool allowed =
                std::find(may_write.begin(), may_write.end(), path) != may_write.end();
            if (there && !allowed) {
                broken(shown(request) + " (" + std::to_string(r.status) + ") " +
                       (was ? "changed " : "created ") + path);
            }
            if (!there && was) {
                broken(shown(request) + " (" + std::to_string(r.status) + ") removed " + path);
            }
            if (there) {
                f.present.insert(path);
            }
        }
    }
    return 0;
}
