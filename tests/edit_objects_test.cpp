// The editor's request handling with several objects (one table each), driven without a socket:
// a request changes only the object it names, a save writes every changed table and names the
// one that failed, and a new object is a new table that never replaces a file.
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/edit_fake_media.h"
#include "tests/plugin_fixture.h"
#include "tests/tool_run.h"
#include "tools/common/table_lock.h"
#include "tools/edit/files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tools::edit::Request;
using tools::edit::Response;

tools::edit::EditState empty_state() { return {tools::Table(REGION_TABLE_SIZE, REGION{}), 100}; }

class Objects : public ::testing::Test {
  protected:
    Objects()
    {
        fs::create_directory(dir / "sub");
        std::vector<std::pair<std::string, tools::edit::EditState>> tables;
        tables.emplace_back((dir / "a.dat").string(), empty_state());
        tables.emplace_back((dir / "sub" / "b.dat").string(), empty_state());
        handler = std::make_unique<tools::edit::EditHandler>(
            tools::edit::Session{test::edit_port, test::edit_token, (dir / "a.dat").string(), 20},
            std::move(tables), media, test::fake_controls());
    }

    Response get(const std::string& target)
    {
        return handler->handle(
            Request{"GET", target, {{"Host", test::edit_host}, {"Cookie", test::edit_cookie}}, ""});
    }
    Response post(const std::string& target, json body)
    {
        if (!body.contains("version")) {
            body["version"] = version();
        }
        return handler->handle(Request{"POST",
                                       target,
                                       {{"Host", test::edit_host},
                                        {"Cookie", test::edit_cookie},
                                        {"Content-Type", "application/json"},
                                        {"Origin", "http://" + test::edit_host},
                                        {"Sec-Fetch-Site", "same-origin"}},
                                       body.dump()});
    }
    json status() { return json::parse(get("/api/status").body); }
    json state() { return json::parse(get("/api/state").body); }
    long long version() { return status()["version"].get<long long>(); }
    static json entry(int x)
    {
        return json{{"x", x},    {"y", 2},          {"width", 30}, {"height", 40},
                    {"cell", 8}, {"blur_level", 1}, {"flags", 3}};
    }
    // Object k's entry on frame n, as the state serves it.
    json frame(size_t k, int n) { return state()["objects"][k]["frames"][n]; }
    void wait_for_job()
    {
        ASSERT_TRUE(test::job_ends([this] { return status(); })) << "the job did not end";
    }

    test::TempDir dir;
    test::FakeMedia media;
    std::unique_ptr<tools::edit::EditHandler> handler;
};

const json empty_entry = json::array({0, 0, 0, 0, 0, 0, 0, 0});

// Each change, undo, keyframe, tracking and preview acts on the object the request names, and
// on object 0 when it names none; the version is the editor's, over every object.
TEST_F(Objects, RequestsActOnTheObjectTheyNameOnly)
{
    const json names = state()["objects"];
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0]["name"], "a.dat");
    EXPECT_EQ(names[1]["name"], "b.dat");

    ASSERT_EQ(post("/api/entry", {{"frame", 5}, {"entry", entry(10)}, {"object", 1}}).status, 200);
    EXPECT_EQ(frame(1, 5), json::array({10, 2, 30, 40, 8, 1, 3, 1}));
    EXPECT_EQ(frame(0, 5), empty_entry) << "object 0 untouched";
    EXPECT_EQ(state()["frames"][5], empty_entry) << "the first object's frames, as before";
    ASSERT_EQ(post("/api/entry", {{"frame", 5}, {"entry", entry(20)}}).status, 200);
    EXPECT_EQ(frame(0, 5)[0], 20) << "no object named: the first";
    EXPECT_EQ(frame(1, 5)[0], 10);
    const json s = status();
    EXPECT_EQ(s["objects"][0]["unsaved"], true);
    EXPECT_EQ(s["objects"][1]["unsaved"], true);

    // A change made before the other object's latest is stale: the version is the editor's.
    const long long before = version();
    ASSERT_EQ(post("/api/keyframe", {{"frame", 7}, {"object", 1}}).status, 200);
    EXPECT_EQ(post("/api/entry", {{"version", before}, {"frame", 8}, {"entry", entry(1)}}).status,
              409);
    EXPECT_EQ(frame(1, 7)[7], 1);
    EXPECT_EQ(frame(0, 7)[7], 0);

    // Undo takes back the named object's last change, not the other's.
    const Response undone = post("/api/undo", {{"object", 0}});
    ASSERT_EQ(undone.status, 200) << undone.body;
    EXPECT_EQ(json::parse(undone.body)["object"], 0);
    EXPECT_EQ(frame(0, 5), empty_entry);
    EXPECT_EQ(frame(1, 7)[7], 1) << "object 1's keyframe stays";

    // No object 2: refused, nothing changed.
    const long long now = version();
    for (const std::string path : {"/api/entry", "/api/keyframe", "/api/undo", "/api/track"}) {
        json body{{"frame", 3}, {"object", 2}};
        if (path == "/api/entry") {
            body["entry"] = entry(3);
        }
        if (path == "/api/undo") {
            body.erase("frame");
        }
        const Response r = post(path, body);
        EXPECT_EQ(r.status, 400) << path;
        EXPECT_NE(json::parse(r.body)["error"].get<std::string>().find("no object 2"),
                  std::string::npos)
            << r.body;
    }
    EXPECT_EQ(version(), now);

    // The preview is the named object's table.
    EXPECT_EQ(get("/api/preview?n=5&object=1").body, "png 5 width 30");
    EXPECT_EQ(get("/api/preview?n=5").body, "png 5 width 0");
    EXPECT_EQ(get("/api/preview?n=5&object=2").status, 400);

    // Tracking runs on the named object's keyframes and writes only that object.
    ASSERT_EQ(post("/api/entry", {{"frame", 40}, {"entry", entry(40)}, {"object", 1}}).status, 200);
    const Response tracked = post("/api/track", {{"frame", 20}, {"object", 1}});
    ASSERT_EQ(tracked.status, 200) << tracked.body;
    EXPECT_EQ(json::parse(tracked.body)["object"], 1);
    wait_for_job();
    const json job = status()["job"];
    EXPECT_EQ(job["state"], "done") << job;
    EXPECT_EQ(job["object"], 1);
    EXPECT_EQ(job["object_name"], "b.dat");
    EXPECT_NE(job["message"].get<std::string>().find("of b.dat"), std::string::npos) << job;
    ASSERT_EQ(media.tracked.size(), 1u);
    EXPECT_EQ(media.tracked[0].first, 7) << "object 1's keyframe 7, not object 0's";
    EXPECT_EQ(media.tracked[0].last, 40);
    EXPECT_EQ(frame(1, 20)[0], 20) << "tracked";
    EXPECT_EQ(frame(0, 20), empty_entry) << "the other object is not tracked";
}

// One save writes every changed table; a table that cannot be written is named, its changes
// stay (and go to its recovery file), and the others are saved all the same.
TEST_F(Objects, ASaveWritesEveryChangedTableAndNamesTheOneThatFailed)
{
    const test::TempDir state_home;
    const char* had = std::getenv("XDG_STATE_HOME");
    const std::string old_state_home = had ? had : "";
    setenv("XDG_STATE_HOME", state_home.path().c_str(), 1);

    ASSERT_EQ(post("/api/entry", {{"frame", 3}, {"entry", entry(3)}}).status, 200);
    ASSERT_EQ(post("/api/entry", {{"frame", 4}, {"entry", entry(4)}, {"object", 1}}).status, 200);
    fs::remove_all(dir / "sub"); // b.dat's folder is gone: it cannot be written
    const Response r = post("/api/save", json::object());
    EXPECT_EQ(r.status, 500);
    const json answer = json::parse(r.body);
    const std::string a = (dir / "a.dat").string(), b = (dir / "sub" / "b.dat").string();
    EXPECT_EQ(answer["saved"], json::array({a}));
    ASSERT_EQ(answer["failed"].size(), 1u) << answer;
    EXPECT_EQ(answer["failed"][0]["object"], 1);
    EXPECT_EQ(answer["failed"][0]["table"], b);
    const std::string message = answer["error"];
    EXPECT_NE(message.find("not saved: cannot write " + b), std::string::npos) << message;
    EXPECT_NE(message.find("saved " + a), std::string::npos) << message;
    EXPECT_EQ(answer["objects"][0]["unsaved"], false);
    EXPECT_EQ(answer["objects"][1]["unsaved"], true);
    EXPECT_TRUE(answer["unsaved"].get<bool>());
    EXPECT_EQ(tools::decode_table(test::slurp(a))[3].x, 3);
    // b's change is still here, and in its recovery file in the private folder at once.
    EXPECT_EQ(frame(1, 4)[0], 4);
    // Named by the table's name and a checksum of its whole path: b-<16 hex digits>.recovered.dat.
    const std::vector<std::string> private_files = test::listing(state_home / "vlptv");
    ASSERT_EQ(private_files.size(), 2u) << "the recovery file and its keyframe file";
    EXPECT_TRUE(std::regex_match(private_files[0], std::regex("b-[0-9a-f]{16}\\.recovered\\.dat")))
        << private_files[0];
    const fs::path kept = state_home / "vlptv" / private_files[0];
    EXPECT_NE(message.find("here and in " + kept.string()), std::string::npos) << message;
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(tools::decode_table(test::slurp(kept))[4].x, 4);

    // Its folder back, the next save writes b.dat only (a.dat has nothing unsaved).
    fs::create_directory(dir / "sub");
    const Response again = post("/api/save", json::object());
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(json::parse(again.body)["saved"], json::array({b}));
    EXPECT_EQ(json::parse(again.body)["message"], "saved " + b);
    EXPECT_EQ(tools::decode_table(test::slurp(b))[4].x, 4);
    EXPECT_FALSE(fs::exists(kept)) << "the recovery goes once saved";
    EXPECT_FALSE(status()["unsaved"].get<bool>());
    if (had) {
        setenv("XDG_STATE_HOME", old_state_home.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

// A table without changes is not written (one not made yet stays unmade); with no changes at
// all, a save writes every table, as a save of one table does.
TEST_F(Objects, ATableWithoutChangesIsLeftAlone)
{
    ASSERT_EQ(post("/api/entry", {{"frame", 3}, {"entry", entry(3)}}).status, 200);
    const Response r = post("/api/save", json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body)["saved"], json::array({(dir / "a.dat").string()}));
    EXPECT_TRUE(fs::exists(dir / "a.dat"));
    EXPECT_FALSE(fs::exists(dir / "sub" / "b.dat"));
    const Response all = post("/api/save", json::object());
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(json::parse(all.body)["saved"].size(), 2u);
    EXPECT_EQ(test::slurp(dir / "sub" / "b.dat"), std::string(160000, '\0'));
}

// A table another program wrote meanwhile is left alone and named; the other is saved.
TEST_F(Objects, ATableChangedOnDiskIsNamedAndTheOthersSaved)
{
    ASSERT_EQ(post("/api/entry", {{"frame", 3}, {"entry", entry(3)}}).status, 200);
    ASSERT_EQ(post("/api/entry", {{"frame", 4}, {"entry", entry(4)}, {"object", 1}}).status, 200);
    test::put(dir / "a.dat", "written by another program");
    const Response r = post("/api/save", json::object());
    EXPECT_EQ(r.status, 409);
    const json answer = json::parse(r.body);
    EXPECT_TRUE(answer["changed_on_disk"].get<bool>());
    EXPECT_EQ(answer["saved"], json::array({(dir / "sub" / "b.dat").string()}));
    EXPECT_NE(
        answer["error"].get<std::string>().find((dir / "a.dat").string() + " was changed on disk"),
        std::string::npos);
    EXPECT_EQ(test::slurp(dir / "a.dat"), "written by another program");
    EXPECT_EQ(tools::decode_table(test::slurp(dir / "sub" / "b.dat"))[4].x, 4);
    EXPECT_EQ(answer["objects"][0]["unsaved"], true);
}

// A new object is NAME.dat beside the first table, made now and empty, locked for this
// editor; a name that could lead elsewhere is refused, and a file is never replaced.
TEST_F(Objects, ANewObjectIsAnEmptyTableBesideTheFirstAndNeverReplacesAFile)
{
    test::put(dir / "taken.dat", "someone's file");
    fs::create_symlink("nowhere.dat", dir / "dangling.dat");
    test::put(dir / "side.dat.vlptv-edit", "keyframes of an earlier side.dat");
    const tools::TableLock held((dir / "held.dat").string(), "vlptv edit");
    const long long before = version();
    const std::vector<std::pair<std::string, int>> refused = {
        {"", 400},       {"../up", 400},       {"a/b", 400},     {"x.dat", 400},
        {"sp ace", 400}, {"caf\xc3\xa9", 400}, {".hidden", 400}, {std::string(65, 'n'), 400},
        {"taken", 409},  {"dangling", 409},    {"side", 409},    {"a", 409},
        {"held", 500},
    };
    for (const auto& [name, code] : refused) {
        const Response r = post("/api/object", {{"name", name}});
        EXPECT_EQ(r.status, code) << name << ": " << r.body;
    }
    EXPECT_EQ(test::slurp(dir / "taken.dat"), "someone's file");
    EXPECT_EQ(version(), before);
    const json taken = json::parse(post("/api/object", {{"name", "taken"}}).body);
    EXPECT_NE(taken["error"].get<std::string>().find("taken.dat exists"), std::string::npos);

    const Response made = post("/api/object", {{"name", "plate_2-B"}});
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(json::parse(made.body)["object"], 2);
    EXPECT_GT(version(), before);
    const std::string bytes = test::slurp(dir / "plate_2-B.dat");
    EXPECT_EQ(bytes, std::string(160000, '\0'));
    EXPECT_TRUE(fs::exists(dir / ".plate_2-B.dat.vlptv-lock"));
    EXPECT_THROW(tools::TableLock((dir / "plate_2-B.dat").string(), "vlptv track"), tools::Failure);
    EXPECT_EQ(state()["objects"][2]["name"], "plate_2-B.dat");
    EXPECT_FALSE(status()["unsaved"].get<bool>());
    EXPECT_EQ(post("/api/object", {{"name", "plate_2-B"}}).status, 409);

    // It takes changes and saves like the others.
    ASSERT_EQ(post("/api/entry", {{"frame", 9}, {"entry", entry(9)}, {"object", 2}}).status, 200);
    ASSERT_EQ(post("/api/save", json::object()).status, 200);
    EXPECT_EQ(tools::decode_table(test::slurp(dir / "plate_2-B.dat"))[9].x, 9);
    EXPECT_TRUE(fs::exists(dir / "plate_2-B.dat.vlptv-edit"));
}

// Stopped with unsaved changes in some objects: each goes to its own recovery file.
TEST_F(Objects, EachObjectKeepsItsOwnRecovery)
{
    ASSERT_EQ(post("/api/entry", {{"frame", 4}, {"entry", entry(4)}, {"object", 1}}).status, 200);
    EXPECT_EQ(handler->recover(), (dir / "sub" / "b.recovered.dat").string());
    EXPECT_FALSE(fs::exists(dir / "a.recovered.dat")) << "nothing unsaved in a.dat";
    ASSERT_EQ(post("/api/entry", {{"frame", 3}, {"entry", entry(3)}}).status, 200);
    EXPECT_EQ(handler->autosave(), (dir / "a.recovered.dat").string()) << "b.dat's is current";
    const auto outcomes = handler->outcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].recovery, (dir / "a.recovered.dat").string());
    EXPECT_EQ(outcomes[1].recovery, (dir / "sub" / "b.recovered.dat").string());
    EXPECT_EQ(tools::decode_table(test::slurp(dir / "sub" / "b.recovered.dat"))[4].x, 4);
}

} // namespace
