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
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

namespace {

namespace fs = std::filesystem;
using tools::edit::Request;
using tools::edit::Response;

using fuzz::broken;

// The folder the server works in: the table, the video it names, and a bystander file and
// folder that no request may reach.
struct Folder {
    fs::path dir;
    fs::path table;
    std::string table_bytes;

    Folder()
    {
        char name[] = "/tmp/fuzz_edit_requests_XXXXXX";
        if (mkdtemp(name) == nullptr) {
            broken("no temporary folder");
        }
        dir = name;
        table = dir / "t.dat";
        tools::Table t(REGION_TABLE_SIZE, REGION{});
        for (int n = 10; n < 20; n++) {
            t[static_cast<size_t>(n)] = REGION{static_cast<int16_t>(n), 5, 40, 30, 8, 1, 3};
        }
        table_bytes = tools::encode_table(t);
        write(dir / "clip.mp4", "not a video: the media side is a stand-in");
        write(dir / "notes.txt", "the user's own file");
        fs::create_directory(dir / "sub");
        write(dir / "sub" / "t.dat", table_bytes);
    }
    ~Folder() { fs::remove_all(dir); }

    static void write(const fs::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // As every run starts: the table as it was, no keyframe file, no table of a new object.
    void reset()
    {
        std::vector<fs::path> made;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name != "t.dat" && (name.ends_with(".dat") || name.ends_with(".dat.vlptv-edit"))) {
                made.push_back(e.path());
            }
        }
        for (const fs::path& path : made) {
            fs::remove(path);
        }
        fs::remove(tools::edit::sidecar_path(table.string()));
        if (read(table) != table_bytes) {
            write(table, table_bytes);
        }
    }

    // The file's bytes, in one buffer reused from call to call (a table-sized allocation per
    // read costs more than the requests under the sanitizers).
    static std::string_view read(const fs::path& path)
    {
        static std::string buffer;
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const auto size = static_cast<size_t>(std::max<std::streamoff>(0, in.tellg()));
        if (buffer.size() < size) {
            buffer.resize(size);
        }
        in.seekg(0);
        in.read(buffer.data(), static_cast<std::streamsize>(size));
        return std::string_view(buffer.data(), static_cast<size_t>(in.gcount()));
    }

    // Every file and folder, by what any write or replacement changes: its inode, size and
    // times of change and modification (to the nanosecond).
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            struct stat st {};
            lstat(e.path().c_str(), &st);
            files[e.path().string()] =
                std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
                std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                std::to_string(st.st_ctim.tv_nsec) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec);
        }
        return files;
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

Response ask(tools::edit::EditHandler& handler, const std::string& target)
{
    return handler.handle(
        Request{"GET", target, {{"Host", test::edit_host}, {"Cookie", test::edit_cookie}}, ""});
}

// Waits until no job runs (the stand-in's tracking and rendering end at once).
void wait_for_jobs(tools::edit::EditHandler& handler)
{
    for (int i = 0; i < 5000; i++) {
        const nlohmann::json job = nlohmann::json::parse(ask(handler, "/api/status").body)["job"];
        if (job.is_null() || job["state"] != "running") {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    broken("a job never ended");
}

// The state as the page sees it, less the job.
std::string state_of(tools::edit::EditHandler& handler)
{
    nlohmann::json state = nlohmann::json::parse(ask(handler, "/api/state").body);
    state.erase("job");
    return state.dump();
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
        tools::edit::EditState(tools::decode_table(f.table_bytes), 100), media,
        test::fake_controls());
    for (const Request& request : requests) {
        const std::map<std::string, std::string> files = f.snapshot();
        const std::string state = state_of(handler);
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
            const std::string made =
                nlohmann::json::parse(ask(handler, "/api/state").body)["objects"][k]["table"];
            may_write = {made, tools::table_lock_path(made)};
        }
        const bool refused = r.status != 200 && r.status != 303;
        // A save that wrote some tables and not others changed what it wrote, and says so.
        const bool partly_saved = post && request.target == "/api/save" && !may_write.empty();
        if (refused && !partly_saved && state_of(handler) != state) {
            broken(shown(request) + " was refused (" + std::to_string(r.status) +
                   ") but the state changed");
        }
        const std::map<std::string, std::string> after = f.snapshot();
        for (const auto& [path, what] : after) {
            const auto before = files.find(path);
            const bool same = before != files.end() && before->second == what;
            const bool allowed =
                std::find(may_write.begin(), may_write.end(), path) != may_write.end();
            if (!same && !allowed) {
                broken(shown(request) + " (" + std::to_string(r.status) + ") " +
                       (before == files.end() ? "created " : "changed ") + path);
            }
        }
        for (const auto& [path, what] : files) {
            if (after.count(path) == 0) {
                broken(shown(request) + " (" + std::to_string(r.status) + ") removed " + path);
            }
        }
    }
    return 0;
}
