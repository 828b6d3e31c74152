// The editor's request handling, driven without a socket: who may ask, what may be asked, and
// that nothing but a valid change from the page ever touches the table or a file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/edit_fake_media.h"
#include "tests/plugin_fixture.h"
#include "tests/tool_run.h"
#include "tools/common/text.h"
#include "tools/edit/answered.h"
#include "tools/edit/files.h"
#include "tools/edit/recovery.h"
#include "tools/edit/sidecar.h"
#include "tools/tables/limits.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tools::edit::Request;
using tools::edit::Response;

// The fixture and every hand-built request share these four values from the test helpers, so a
// handler made with this port and token takes requests that carry this Host and cookie; the cookie
// and Host strings written out below use 4321, the port they match.
constexpr int port = test::edit_port;
const std::string& token = test::edit_token;
const std::string& host = test::edit_host;
const std::string& signed_in = test::edit_cookie;

// Each test gets a fresh folder, a fresh fake media object and one handler whose session points at
// t.dat in that folder. The table starts with every REGION value-initialized and the version at 1.
// t.dat is not written until a save, so it does not exist at first. The tests treat frames 0 to 99
// as valid and 100 as out of range.
class Server : public ::testing::Test {
  protected:
    Server()
    {
        // The handler is built in the body, after the members dir and media, because it takes the
        // table path from dir and is handed media. Members are destroyed in reverse order, so
        // handler goes first, before the media and folder it uses.
        tools::edit::Session session{port, token, (dir / "t.dat").string(), 20};
        handler = std::make_unique<tools::edit::EditHandler>(
            session, tools::edit::EditState(tools::Table(REGION_TABLE_SIZE, REGION{}), 100), media,
            test::fake_controls());
    }

    // Sends a GET with the valid Host and signed-in cookie and appends any extra headers after
    // them. A test can add a second Cookie or another header this way without losing the headers
    // that let the request in.
    Response get(const std::string& target,
                 std::vector<std::pair<std::string, std::string>> extra = {})
    {
        Request r{"GET", target, {{"Host", host}, {"Cookie", signed_in}}, ""};
        r.headers.insert(r.headers.end(), extra.begin(), extra.end());
        return handler->handle(r);
    }
    // With no headers given, the post carries the full set a same-origin page request would send.
    // Passing any headers replaces that whole set, so a test sends exactly the headers it lists
    // and nothing more.
    Response post(const std::string& target, const std::string& body,
                  std::vector<std::pair<std::string, std::string>> headers = {})
    {
        if (headers.empty()) {
            headers = {{"Host", host},
                       {"Cookie", signed_in},
                       {"Content-Type", "application/json"},
                       {"Origin", "http://" + host},
                       {"Sec-Fetch-Site", "same-origin"}};
        }
        return handler->handle(Request{"POST", target, headers, body});
    }
    json status() { return json::parse(get("/api/status").body); }
    // The version is 1 at the start and goes up by one for each change that is applied; refused
    // requests leave it as it was.
    long long version() { return status()["version"].get<long long>(); }
    // Builds the /api/entry body with every field fixed except x. For example, entry_body(1, 5,
    // 10) asks to set frame 5 to x 10, width 30 and flags 3, on the condition that the editor is
    // still at version 1.
    std::string entry_body(long long v, int frame, int x)
    {
        return json{{"version", v},
                    {"frame", frame},
                    {"entry",
                     {{"x", x},
                      {"y", 2},
                      {"width", 30},
                      {"height", 40},
                      {"cell", 8},
                      {"blur_level", 1},
                      {"flags", 3}}}}
            .dump();
    }
    // Fetches the whole state and returns one frame's array. The tests read element 0 as x,
    // element 2 as width and element 7 as the keyframe mark.
    json frame(int n) { return json::parse(get("/api/state").body)["frames"][n]; }
    void wait_for_job()
    {
        // Polls the status until the job ends. An ASSERT inside a helper only leaves this helper,
        // so the test that calls it goes on even if the job never ends.
        ASSERT_TRUE(test::job_ends([this] { return status(); })) << "the job did not end";
    }

    // Declared before handler so that both exist when the constructor builds the handler.
    test::TempDir dir;
    test::FakeMedia media;
    std::unique_ptr<tools::edit::EditHandler> handler;
};

// True when any header name, compared in lowercase, starts with "access-control-". Calling rfind
// with a start position of 0 is a starts-with test.
bool has_cors(const Response& r)
{
    return std::any_of(r.headers.begin(), r.headers.end(), [](const auto& h) {
        return tools::lowercase(h.first).rfind("access-control-", 0) == 0;
    });
}

// ---- who may ask

TEST_F(Server, TheTokenIsTradedForACookieOnceAndRequiredAfter)
{
    // The first request has only the token in the query and no cookie. It is answered with a
    // redirect to "/" that sets a port-specific cookie, so later requests need the cookie and
    // never the token.
    Response r = handler->handle({"GET", "/?token=" + token, {{"Host", host}}, ""});
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.header("Location"), "/");
    EXPECT_EQ(r.header("Set-Cookie"),
              "vlptv_edit_4321=" + token + "; Path=/; HttpOnly; SameSite=Strict");

    // Each pair is a target and the Cookie value to send, where "" means no Cookie header at all.
    // The token has to match exactly: a wrong token, a shortened one and a token followed by
    // another parameter are all refused with 403.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"/?token=" + std::string(64, 'b'), ""}, // another session's token
        {"/?token=" + token.substr(1), ""},      // one character short
        {"/?token=" + token + "&x=1", ""},       // more than the token
        {"/", ""},                               // no token, no cookie
        {"/api/state", ""},                      // no cookie
        {"/api/state", "vlptv_edit_4321=" + std::string(64, 'b')},
        {"/api/state", "vlptv_edit_9999=" + token}, // another port's cookie
        {"/app.js", "vlptv_edit_4321="},
    };
    for (const auto& [target, cookie] : refused) {
        Request req{"GET", target, {{"Host", host}}, ""};
        if (!cookie.empty()) {
            req.headers.emplace_back("Cookie", cookie);
        }
        EXPECT_EQ(handler->handle(req).status, 403) << target << " with " << cookie;
    }
    // A well-formed POST without the cookie is refused the same way, so the API is closed to
    // anyone who has not traded the token.
    EXPECT_EQ(post("/api/undo", R"({"version":1})",
                   {{"Host", host}, {"Content-Type", "application/json"}})
                  .status,
              403);
    EXPECT_EQ(get("/").status, 200);
    EXPECT_EQ(get("/api/state").status, 200);
    // A second Cookie header, appended after the signed-in one, does not stop the request from
    // being taken.
    EXPECT_EQ(get("/", {{"Cookie", "other=1"}}).status, 200); // a second Cookie header is fine
}

TEST_F(Server, OnlyTheLoopbackNamesOfThisPortAreAnswered)
{
    // Each list holds the Host headers sent, in order. Only an exact loopback name carrying this
    // port passes. A missing Host, a foreign name, a loopback-looking prefix of a foreign name,
    // another port, another loopback address or a duplicate Host header gets 403.
    const std::vector<std::vector<std::string>> hosts = {
        {},                                     // none
        {"evil.example:4321"},                  // DNS rebinding: the attacker's own name
        {"127.0.0.1"},                          // no port
        {"127.0.0.1:80"},                       // another port
        {"127.0.0.2:4321"},                     // another loopback address
        {"localhost.evil.example:4321"},        //
        {"127.0.0.1:4321", "evil.example:4321"} // two Host headers
    };
    for (const auto& list : hosts) {
        Request r{"GET", "/api/state", {{"Cookie", signed_in}}, ""};
        for (const std::string& h : list) {
            r.headers.emplace_back("Host", h);
        }
        const Response answer = handler->handle(r);
        EXPECT_EQ(answer.status, 403) << (list.empty() ? "no Host" : list[0]);
        // A refused request must also send none of the state: its body has no "frames" key.
        EXPECT_EQ(answer.body.find("\"frames\""), std::string::npos);
    }
    for (const std::string ok : {"localhost:4321", "LocalHost:4321", "127.0.0.1:4321"}) {
        EXPECT_EQ(handler->handle({"GET", "/api/state", {{"Host", ok}, {"Cookie", signed_in}}, ""})
                      .status,
                  200)
            << ok;
    }
}

TEST_F(Server, ChangesComeOnlyByPostAsJsonFromThePagesOrigin)
{
    const std::string body = entry_body(1, 5, 10);
    // Each case pairs a header set with the status it must get. A missing or non-JSON Content-Type
    // gives 415. A foreign or "null" Origin, or Sec-Fetch-Site "cross-site", gives 403. Requests
    // that send neither Origin nor Sec-Fetch-Site, as the recovery test's helper does, are taken.
    const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, int>> cases = {
        {{{"Host", host}, {"Cookie", signed_in}}, 415}, // no Content-Type
        {{{"Host", host}, {"Cookie", signed_in}, {"Content-Type", "text/plain"}}, 415},
        {{{"Host", host},
          {"Cookie", signed_in},
          {"Content-Type", "application/x-www-form-urlencoded"}},
         415},
        {{{"Host", host},
          {"Cookie", signed_in},
          {"Content-Type", "application/json"},
          {"Origin", "http://evil.example"}},
         403},
        {{{"Host", host},
          {"Cookie", signed_in},
          {"Content-Type", "application/json"},
          {"Origin", "null"}},
         403},
        {{{"Host", host},
          {"Cookie", signed_in},
          {"Content-Type", "application/json"},
          {"Sec-Fetch-Site", "cross-site"}},
         403},
    };
    for (const auto& [headers, expected] : cases) {
        EXPECT_EQ(post("/api/entry", body, headers).status, expected);
    }
    // Any method other than GET and POST gets 405 on an API path, even with a valid body and the
    // cookie.
    for (const std::string method : {"PUT", "DELETE", "PATCH", "OPTIONS", "HEAD", "TRACE"}) {
        const Response r = handler->handle(
            {method,
             "/api/entry",
             {{"Host", host}, {"Cookie", signed_in}, {"Content-Type", "application/json"}},
             body});
        EXPECT_EQ(r.status, 405) << method;
    }
    // Paths are matched per method: a POST-only path asked for by GET, or a GET-only one asked for
    // by POST, is 404 rather than 405.
    EXPECT_EQ(get("/api/entry").status, 404);        // not by GET
    EXPECT_EQ(post("/api/state", "{}").status, 404); // and nothing to read by POST
    // After all the refusals the version is still 1, so the same body sent with the proper headers
    // applies and moves it to 2.
    EXPECT_EQ(version(), 1) << "nothing was changed";
    EXPECT_EQ(post("/api/entry", body).status, 200);
    EXPECT_EQ(version(), 2);
}

TEST_F(Server, NoResponseCarriesCorsHeadersAndNoneMayBeCachedOrFramed)
{
    // The answers cover success, 404, a 400 for a broken body and a cross-origin preflight
    // OPTIONS. Every one of them must carry the no-store, DENY and nosniff headers and no CORS
    // header.
    std::vector<Response> answers = {get("/"),
                                     get("/app.js"),
                                     get("/api/state"),
                                     get("/api/frame?n=3"),
                                     get("/nothing"),
                                     post("/api/entry", entry_body(1, 5, 10)),
                                     post("/api/entry", "{"),
                                     handler->handle({"OPTIONS",
                                                      "/api/entry",
                                                      {{"Host", host},
                                                       {"Origin", "http://evil.example"},
                                                       {"Access-Control-Request-Method", "POST"}},
                                                      ""})};
    for (const Response& r : answers) {
        EXPECT_FALSE(has_cors(r)) << r.status << " " << r.body;
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    }
    EXPECT_NE(get("/").header("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);
}

// ---- what may be asked

// No request names a file: whatever the path, only the page's files and the API answer, and
// no file appears, changes or disappears in the table's folder.
TEST_F(Server, PathsNameNoFiles)
{
    // A real table and a secret file are placed beside each other, so any path that reached the
    // folder would show "secret" in a body or change the listing taken next.
    test::put(dir / "t.dat", tools::encode_table(tools::Table(REGION_TABLE_SIZE, REGION{})));
    test::put(dir / "secret.txt", "secret");
    const auto before = test::listing(dir.path());
    // The targets cover parent steps, percent-encoded slashes and dots, a double slash, an
    // absolute URL, "*", an empty target, extra or repeated query parameters, a negative,
    // too-large or non-integer frame number, an encoded NUL, and a case-changed name. Each must
    // get 404 or 400.
    const std::vector<std::string> targets = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/..%2fsecret.txt",
        "//etc/passwd",
        "/app.js/../secret.txt",
        "/./app.js",
        "/api/../secret.txt",
        "/t.dat",
        "/secret.txt",
        "/api/frame?n=../../secret.txt",
        "/api/frame?n=1&n=2",
        "/api/frame?n=-1",
        "/api/frame?n=100",
        "/api/frame?n=1e1",
        "/api/frame",
        "http://evil.example/app.js",
        "*",
        "",
        "/app.js?x=1",
        "/api/state?n=1",
        "/api/preview?n=5%00",
        "/index.html",
        "/APP.JS",
    };
    for (const std::string& target : targets) {
        const Response r = get(target);
        EXPECT_TRUE(r.status == 404 || r.status == 400) << target << " gave " << r.status;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << target;
    }
    // Render outputs are plain names beside the video: folders and hidden names are refused
    // before anything is rendered.
    get("/api/status");
    // The names cover a parent step, an absolute path, a subfolder, a hidden name, an empty name,
    // a leading dash, "..", a backslash and an embedded NUL; the seven-character constructor keeps
    // the NUL. The last is a 304-character name. Each must be refused with 400 while nothing
    // reaches the fake media's render list.
    for (const std::string& name : std::vector<std::string>{
             "../out.mp4", "/tmp/out.mp4", "a/b.mp4", ".hidden.mp4", "", "-x.mp4", "..", "a\\b.mp4",
             std::string("a\0b.mp4", 7), std::string(300, 'a') + ".mp4"}) {
        const Response r =
            post("/api/render",
                 json{{"version", 1}, {"output", name}, {"overwrite", true}, {"lossless", false}}
                     .dump());
        EXPECT_EQ(r.status, 400) << name;
    }
    EXPECT_TRUE(media.rendered.empty());
    EXPECT_EQ(test::listing(dir.path()), before);
    EXPECT_EQ(test::slurp(dir / "secret.txt"), "secret");
}

// Malformed and oversized bodies: a clear 400 naming the problem, the table as it was.
TEST_F(Server, BodiesAreParsedStrictly)
{
    const json valid = json::parse(entry_body(1, 5, 10));
    // Copies the valid body and sets one value by JSON pointer. For example, with("/entry/x",
    // 32768) changes only entry.x.
    auto with = [&](const std::string& pointer, const json& value) {
        json j = valid;
        j[json::json_pointer(pointer)] = value;
        return j.dump();
    };
    auto without = [&](const std::string& key) {
        json j = valid;
        j.erase(key);
        return j.dump();
    };
    // Each pair is a body and a piece of text the error must contain, so the refusal also names
    // the cause. Duplicate keys are refused at the top level and inside entry. 1.0 is refused as
    // not a whole number even though its value is whole. The largest unsigned 64-bit value is
    // refused as out of range rather than wrapping.
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"", "not JSON"},
        {"{", "not JSON"},
        {"[]", "list"},
        {"null", "not a JSON object"},
        {"5", "not a JSON object"},
        {valid.dump() + "x", "not JSON"},
        {R"({"version":1,"frame":5,"frame":6,"entry":{}})", "given twice"},
        {R"({"version":1,"frame":5,"entry":{"x":1,"x":2,"y":2,"width":3,"height":4,"cell":8,"blur_level":1,"flags":1}})",
         "given twice"},
        {without("entry"), "\"entry\" is missing"},
        {without("version"), "\"version\" is missing"},
        {with("/extra", 1), "unknown field \"extra\""},
        {with("/entry/extra", 1), "unknown field \"extra\""},
        {with("/version", 1.0), "not a whole number"},
        {with("/version", "1"), "not a whole number"},
        {with("/frame", 100), "out of range"},
        {with("/frame", -1), "out of range"},
        {with("/frame", 18446744073709551615ull), "out of range"},
        {with("/entry/x", 32768), "out of range"},
        {with("/entry/flags", 32), "out of range"},
        {with("/entry/width", true), "not a whole number"},
        {with("/entry", json::array()), "list"},
        {with("/entry/x", json{{"a", {{"b", 1}}}}), "too deep"},
        {"{\"version\":1,\"frame\":5,\"entry\":\"\xff\xfe\"}", "not JSON"},
        {valid.dump() + std::string(17000, ' '), "longer than"},
    };
    for (const auto& [body, reason] : bodies) {
        const Response r = post("/api/entry", body);
        EXPECT_EQ(r.status, 400) << body.substr(0, 120);
        const std::string message = json::parse(r.body)["error"];
        EXPECT_NE(message.find(reason), std::string::npos)
            << body.substr(0, 120) << ": " << message;
    }
    // None of these bodies changed anything: the version is 1, nothing is unsaved and frame 5 is
    // still all zeros.
    EXPECT_EQ(version(), 1);
    EXPECT_FALSE(status()["unsaved"].get<bool>());
    EXPECT_EQ(frame(5), json::array({0, 0, 0, 0, 0, 0, 0, 0}));
}

// A change made on a state the page has not seen is refused, never merged: two tabs.
TEST_F(Server, StaleVersionsAreRefused)
{
    // Tab A applies on version 1 and moves the editor to 2.
    ASSERT_EQ(post("/api/entry", entry_body(1, 5, 10)).status, 200); // tab A, version 1 -> 2
    // Tab B still sends version 1. It gets 409 with the current version 2 in the body, and its x
    // of 99 never lands.
    const Response stale = post("/api/entry", entry_body(1, 5, 99)); // tab B still at 1
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(json::parse(stale.body)["version"], 2);
    EXPECT_EQ(frame(5)[0], 10);
    // Undo, redo, save, keyframe and track carry the version too, and all of them refuse 1 now.
    // Because the save was refused, t.dat was never created.
    for (const std::string path : {"/api/undo", "/api/redo", "/api/save"}) {
        EXPECT_EQ(post(path, R"({"version":1})").status, 409) << path;
    }
    EXPECT_EQ(post("/api/keyframe", R"({"version":1,"frame":3})").status, 409);
    EXPECT_EQ(post("/api/track", R"({"version":1,"frame":3})").status, 409);
    EXPECT_FALSE(fs::exists(dir / "t.dat")) << "a stale save wrote nothing";
    EXPECT_EQ(version(), 2);
}

// Many clients at once, all racing with the version they read: each change is applied once or
// refused, never half, and the version counts exactly the changes applied.
TEST_F(Server, ConcurrentRequestsApplyEachChangeOnceOrRefuseIt)
{
    // Eight clients each make 40 tries, 320 in all. Each try reads the version and then posts, so
    // any change made in between turns the post into a 409. The interleaved frame and state reads
    // load the handler without counting as tries.
    std::atomic<int> applied{0}, refused{0}, other{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; c++) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < 40; i++) {
                const long long v = json::parse(get("/api/status").body)["version"];
                const int status = post("/api/entry", entry_body(v, c, i)).status;
                (status == 200 ? applied : status == 409 ? refused : other)++;
                get("/api/frame?n=" + std::to_string(i));
                get("/api/state");
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    // Every try must be either applied or refused as stale; "other" counts any other answer.
    EXPECT_EQ(other, 0);
    EXPECT_EQ(applied + refused, 320);
    EXPECT_GT(applied, 0);
    // The version rising by exactly the number of applied changes shows that none was applied
    // twice or lost.
    EXPECT_EQ(version(), 1 + applied);
    const json state = json::parse(get("/api/state").body);
    // Each client writes only its own frame, c, always with width 30. Every such frame therefore
    // shows width 30 and the keyframe mark that an entry sets.
    for (int c = 0; c < 8; c++) {
        EXPECT_EQ(state["frames"][c][2], 30);
        EXPECT_EQ(state["frames"][c][7], 1);
    }
}

// A change sent again because its answer was lost carries the request id it was first sent with:
// it gets the answer it was given and is made once, even when another tab changed the state in
// between (so that its version is the editor's again).
TEST_F(Server, AChangeSentAgainIsAnsweredAsBeforeAndMadeOnce)
{
    // Sends a change without a request id, at whatever version the editor is at now.
    const auto send = [this](const std::string& path, json body) {
        body["version"] = version();
        return post(path, body.dump());
    };
    // Returns the table file's inode, or 0 while the file does not exist. The test reads a changed
    // inode as the table having been written again.
    const auto table_inode = [this] {
        struct stat s {};
        return stat((dir / "t.dat").c_str(), &s) == 0 ? s.st_ino : 0;
    };
    // The setup gives a second object, "other", and keyframes on frames 5 and 6, so the undo and
    // redo cases have something to work on.
    ASSERT_EQ(send("/api/object", {{"name", "other"}}).status, 200);
    ASSERT_EQ(send("/api/keyframe", {{"frame", 5}}).status, 200);
    ASSERT_EQ(send("/api/keyframe", {{"frame", 6}}).status, 200);
    using State = const json&;
    // before lists requests sent first without an id; path and body describe the request under
    // test; made_once checks the frames that a single application of that request leaves.
    struct Case {
        std::vector<std::pair<std::string, json>> before; // sent without an id
        std::string path;
        json body;
        std::function<bool(State)> made_once;
    };
    const std::vector<Case> cases = {
        {{},
         "/api/undo",
         {},
         [](State s) { return s["frames"][6][7] == 0 && s["frames"][5][7] == 1; }},
        {{{"/api/undo", {}}},
         "/api/redo",
         {},
         [](State s) { return s["frames"][5][7] == 1 && s["frames"][6][7] == 0; }},
        {{}, "/api/keyframe", {{"frame", 7}}, [](State s) { return s["frames"][7][7] == 1; }},
        {{{"/api/entry", json::parse(entry_body(0, 8, 40))}},
         "/api/clear",
         {{"frame", 8}},
         [](State s) {
             return s["frames"][8] == json::array({0, 0, 0, 0, 0, 0, 0, 1});
         }},
        {{},
         "/api/entry",
         json::parse(entry_body(0, 9, 40)),
         [](State s) { return s["frames"][9][0] == 40; }},
        {{}, "/api/save", {}, [](State s) { return !s["objects"][0]["unsaved"].get<bool>(); }},
        {{}, "/api/object", {{"name", "plate"}}, [](State s) { return s["objects"].size() == 3; }},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        for (const auto& [path, body] : c.before) {
            ASSERT_EQ(send(path, body).status, 200) << path;
        }
        json body = c.body;
        body["version"] = version();
        body["request"] = "page-" + std::to_string(i);
        const Response first = post(c.path, body.dump());
        ASSERT_EQ(first.status, 200) << c.path << ": " << first.body;
        const long long after = version();
        const ino_t written = table_inode();
        // Another tab changes the other object between the first and the copy.
        ASSERT_EQ(send("/api/keyframe", {{"frame", 90}, {"object", 1}}).status, 200);
        const Response again = post(c.path, body.dump());
        EXPECT_EQ(again.status, 200) << c.path;
        // The copy gets the stored answer, byte for byte, and not a new one built from the later
        // state.
        EXPECT_EQ(again.body, first.body) << c.path << ": the answer given the first time";
        // The only rise in the version after the first send is the other tab's keyframe.
        EXPECT_EQ(version(), after + 1) << c.path << " made again";
        EXPECT_EQ(table_inode(), written) << c.path << ": the table written again";
        const json state = json::parse(get("/api/state").body);
        EXPECT_TRUE(c.made_once(state)) << c.path << ": " << state["frames"].dump().substr(0, 200);
    }
}

// An id names one request: given again with another request it is refused; one of another
// form is refused; copies racing each other make the change once; an id long forgotten (after
// many later changes) falls back on the version, which refuses the copy.
TEST_F(Server, RequestIdsNameOneRequestEach)
{
    ASSERT_EQ(post("/api/keyframe", R"({"version":1,"frame":5,"request":"a"})").status, 200);
    // Id "a" sent again with a different frame and version is refused with 400, not answered from
    // the store.
    const Response reused = post("/api/keyframe", R"({"version":2,"frame":6,"request":"a"})");
    EXPECT_EQ(reused.status, 400);
    EXPECT_NE(reused.body.find("came before as another request"), std::string::npos) << reused.body;
    // Malformed ids are a number, an empty string, one with a space, a non-ASCII one, null and 65
    // characters. Each gets 400 with an error that begins by naming the field "request".
    for (const std::string& id : std::vector<std::string>{
             "5", "\"\"", "\"a b\"", "\"\\u00e4\"", "null", "\"" + std::string(65, 'x') + "\""}) {
        const Response r = post("/api/keyframe", R"({"version":2,"frame":6,"request":)" + id + "}");
        EXPECT_EQ(r.status, 400) << id;
        EXPECT_EQ(json::parse(r.body)["error"].get<std::string>().rfind("field \"request\"", 0), 0u)
            << id << ": " << r.body;
    }
    // None of the refused requests toggled frame 6, and the version is still 2.
    EXPECT_EQ(frame(6)[7], 0);
    ASSERT_EQ(version(), 2);

    std::atomic<int> answered{0}, other{0};
    std::vector<std::thread> copies;
    for (int c = 0; c < 8; c++) {
        // Eight threads send the same request with id "b". A 503 answer is retried until any other
        // status comes back, so each thread counts exactly one final answer.
        copies.emplace_back([&] {
            for (;;) {
                const int status =
                    post("/api/keyframe", R"({"version":2,"frame":6,"request":"b"})").status;
                if (status != 503) {
                    (status == 200 ? answered : other)++;
                    return;
                }
            }
        });
    }
    for (auto& t : copies) {
        t.join();
    }
    // All eight get 200, but frame 6 is toggled only once and the version goes from 2 to 3 only
    // once.
    EXPECT_EQ(answered, 8);
    EXPECT_EQ(other, 0) << "answers other than 200 and 503";
    EXPECT_EQ(frame(6)[7], 1) << "toggled once";
    EXPECT_EQ(version(), 3);

    // Sending "kept" new ids, each toggling frame 50, pushes "b" out of the stored answers.
    for (size_t i = 0; i < tools::edit::AnsweredChanges::kept; i++) {
        ASSERT_EQ(
            post("/api/keyframe",
                 json{{"version", version()}, {"frame", 50}, {"request", "c" + std::to_string(i)}}
                     .dump())
                .status,
            200);
    }
    // The copy of "b" is now judged by its version alone. 2 is stale, so it gets 409 and frame 6
    // stays as it was.
    EXPECT_EQ(post("/api/keyframe", R"({"version":2,"frame":6,"request":"b"})").status, 409);
    EXPECT_EQ(frame(6)[7], 1);
}

// ---- what changes do

TEST_F(Server, EditUndoRedoSave)
{
    // The versions go 1, 2, 3 across the two entries on frame 5 and the clear of frame 7; the
    // clear then takes the editor to 4.
    ASSERT_EQ(post("/api/entry", entry_body(1, 5, 10)).status, 200);
    ASSERT_EQ(post("/api/entry", entry_body(2, 5, 20)).status, 200);
    ASSERT_EQ(post("/api/clear", R"({"version":3,"frame":7})").status, 200);
    EXPECT_EQ(frame(7), json::array({0, 0, 0, 0, 0, 0, 0, 1})) << "cleared, and kept as is";
    // The undo answer lists the frames it changed; the first is 7, where the clear is taken back.
    const json undone = json::parse(post("/api/undo", R"({"version":4})").body);
    EXPECT_EQ(undone["frames"][0]["n"], 7);
    EXPECT_EQ(frame(7)[7], 0);
    // The second undo takes back the second entry, so frame 5 shows x 10 again; the redo brings 20
    // back.
    post("/api/undo", R"({"version":5})");
    EXPECT_EQ(frame(5)[0], 10);
    post("/api/redo", R"({"version":6})");
    EXPECT_EQ(frame(5)[0], 20);
    EXPECT_TRUE(status()["unsaved"].get<bool>());

    const Response saved = post("/api/save", R"({"version":7})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_FALSE(status()["unsaved"].get<bool>());
    const std::string bytes = test::slurp(dir / "t.dat");
    ASSERT_EQ(bytes.size(), 160000u);
    // The saved table holds the latest frame 5: x 20 and flags 3.
    const tools::Table table = tools::decode_table(bytes);
    EXPECT_EQ(table[5].x, 20);
    EXPECT_EQ(table[5].flags, 3u);
    // A later session starts where this one left off: the keyframes come back.
    std::vector<std::string> notes;
    // A new state loaded from the saved table and its sidecar gets back keyframe 5 alone, since
    // the clear on frame 7 was undone. It leaves no notes.
    const tools::edit::EditState again =
        tools::edit::load_state((dir / "t.dat").string(), 100, notes);
    EXPECT_EQ(again.keyframes(), std::vector<int>{5});
    EXPECT_TRUE(notes.empty());
    // Only the table and its keyframe sidecar are in the folder, with no recovery file left
    // behind.
    EXPECT_EQ(test::listing(dir.path()), (std::vector<std::string>{"t.dat", "t.dat.vlptv-edit"}));
}

TEST_F(Server, TrackingFillsTheStretchBetweenKeyframesAndNeverWritesThem)
{
    // Tracking with no keyframe yet is refused with 409.
    EXPECT_EQ(post("/api/track", R"({"version":1,"frame":30})").status, 409) << "no keyframe";
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    ASSERT_EQ(post("/api/entry", entry_body(2, 50, 50)).status, 200);
    ASSERT_EQ(post("/api/entry", entry_body(3, 80, 80)).status, 200);

    // Frame 30 lies between keyframes 10 and 50, so the job covers that stretch; the keyframe at
    // 80 falls outside it. The answer names the stretch before the job ends.
    const Response r = post("/api/track", R"({"version":4,"frame":30})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body), (json{{"first", 10}, {"last", 50}}));
    wait_for_job();
    ASSERT_EQ(media.tracked.size(), 1u);
    // The fake media received only the two keyframes that bound the stretch.
    EXPECT_EQ(media.tracked[0].keyframes.size(), 2u);
    const json state = json::parse(get("/api/state").body);
    EXPECT_EQ(state["job"]["state"], "done") << state["job"];
    EXPECT_EQ(state["frames"][10][0], 10) << "keyframe kept";
    EXPECT_EQ(state["frames"][50][0], 50) << "keyframe kept";
    EXPECT_EQ(state["frames"][30][0], 30) << "tracked";
    EXPECT_EQ(state["frames"][9][0], 0) << "outside the stretch";
    EXPECT_EQ(state["frames"][51][0], 0) << "outside the stretch";
    EXPECT_EQ(state["flags"], json::parse(R"([[13,13,"tracks disagree"],[23,23,"tracks disagree"],
        [33,33,"tracks disagree"],[43,43,"tracks disagree"]])"));
    // One step of the history.
    post("/api/undo", json{{"version", state["version"]}}.dump());
    EXPECT_EQ(frame(30)[0], 0);

    // Before the first keyframe: from the video's start.
    post("/api/redo", json{{"version", version()}}.dump());
    // Frame 3 is before the first keyframe, so the stretch runs from frame 0 to keyframe 10.
    ASSERT_EQ(post("/api/track", json{{"version", version()}, {"frame", 3}}.dump()).status, 200);
    wait_for_job();
    EXPECT_EQ(media.tracked.back().first, 0);
    EXPECT_EQ(media.tracked.back().last, 10);
}

TEST_F(Server, KeyframesChangedWhileTrackingLeaveTheTableAlone)
{
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    // Holding the fake tracker keeps the job running while the rest of the test goes on.
    media.hold_tracking = true;
    ASSERT_EQ(post("/api/track", R"({"version":2,"frame":30})").status, 200);
    // The second track is refused because a job is already running. Starting the first did not
    // change the version, which is still 2.
    EXPECT_EQ(post("/api/track", R"({"version":2,"frame":30})").status, 409) << "one at a time";
    // The user changes keyframe 10 while tracking runs.
    ASSERT_EQ(post("/api/entry", entry_body(2, 10, 12)).status, 200); // the user goes on
    media.hold_tracking = false;
    wait_for_job();
    const json job = status()["job"];
    // When the held job is let go, it sees that its keyframes changed and fails without writing:
    // frame 30 stays empty and the version counts only the two entries.
    EXPECT_EQ(job["state"], "failed");
    EXPECT_NE(job["message"].get<std::string>().find("changed while tracking"), std::string::npos);
    EXPECT_EQ(frame(30)[0], 0);
    EXPECT_EQ(version(), 3);
}

TEST_F(Server, RenderNeedsTheTableSavedAndAsksBeforeReplacing)
{
    const auto render = [&](const std::string& name, bool overwrite) {
        return post("/api/render", json{{"version", version()},
                                        {"output", name},
                                        {"overwrite", overwrite},
                                        {"lossless", false}}
                                       .dump());
    };
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    // A render with unsaved changes is refused with 409.
    EXPECT_EQ(render("out.mp4", false).status, 409) << "unsaved";
    ASSERT_EQ(post("/api/save", json{{"version", version()}}.dump()).status, 200);
    // taken.mp4 is answered as existing, with 409 and exists true, until overwrite is set.
    const Response taken = render("taken.mp4", false);
    EXPECT_EQ(taken.status, 409);
    EXPECT_TRUE(json::parse(taken.body)["exists"].get<bool>());
    ASSERT_EQ(render("taken.mp4", true).status, 200);
    wait_for_job();
    EXPECT_EQ(status()["job"]["message"], "wrote taken.mp4");
    EXPECT_EQ(media.rendered, std::vector<std::string>{"taken.mp4"});
}

TEST_F(Server, InterruptedWithUnsavedChangesTheyGoToTheRecoveryFiles)
{
    // With nothing unsaved, recover writes nothing and returns "".
    EXPECT_EQ(handler->recover(), "") << "nothing unsaved";
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    const std::string path = handler->recover();
    // The recovery file is named after the table, beside it, with a sidecar of its own. t.dat
    // itself is never created.
    EXPECT_EQ(path, (dir / "t.recovered.dat").string());
    EXPECT_EQ(tools::decode_table(test::slurp(path))[10].x, 10);
    EXPECT_EQ(test::listing(dir.path()),
              (std::vector<std::string>{"t.recovered.dat", "t.recovered.dat.vlptv-edit"}));
}

// ---- what is kept, whatever fails

// Two editors (or an editor and vlptv track) on one table: a save never undoes a write it did
// not see. A saves frame 10; B, loaded before that, saves frame 20 and is refused: frame 10
// stays on disk, and B's change stays in B.
TEST_F(Server, ASaveNeverOverwritesATableWrittenBySomethingElse)
{
    const std::string table = (dir / "t.dat").string();
    // The table is on disk before either editor starts, so both load the same file.
    test::put(table, tools::encode_table(tools::Table(REGION_TABLE_SIZE, REGION{})));
    test::FakeMedia media_b;
    tools::edit::EditHandler b(
        tools::edit::Session{port, token, table, 20},
        tools::edit::EditState(tools::Table(REGION_TABLE_SIZE, REGION{}), 100), media_b,
        test::fake_controls());
    // Replacing handler destroys the fixture's first one. A and b now both work on the table that
    // is already on disk.
    handler = std::make_unique<tools::edit::EditHandler>(
        tools::edit::Session{port, token, table, 20},
        tools::edit::EditState(tools::Table(REGION_TABLE_SIZE, REGION{}), 100), media,
        test::fake_controls());
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    // A saves frame 10 at version 2.
    ASSERT_EQ(post("/api/save", R"({"version":2})").status, 200);

    const auto ask_b = [&](const std::string& target, const std::string& body) {
        return b.handle(
            Request{"POST",
                    target,
                    {{"Host", host}, {"Cookie", signed_in}, {"Content-Type", "application/json"}},
                    body});
    };
    // b's own history starts at version 1 too, so b's entry applies in b.
    ASSERT_EQ(ask_b("/api/entry", entry_body(1, 20, 20)).status, 200);
    // b's save is refused because the file changed since b loaded it. b's change stays unsaved in
    // b, and A's frame 10 stays on disk.
    const Response refused = ask_b("/api/save", R"({"version":2})");
    EXPECT_EQ(refused.status, 409);
    const std::string message = json::parse(refused.body)["error"];
    EXPECT_NE(message.find("changed on disk"), std::string::npos) << message;
    EXPECT_TRUE(b.unsaved()) << "B's change is still B's";
    const tools::Table on_disk = tools::decode_table(test::slurp(table));
    EXPECT_EQ(on_disk[10].x, 10) << "A's save is still there";
    EXPECT_EQ(on_disk[20].x, 0);

    // A's own saves go on as long as nothing else writes the table; a write by another program
    // (vlptv track without the lock, a copy) stops them too.
    ASSERT_EQ(post("/api/entry", entry_body(version(), 11, 11)).status, 200);
    ASSERT_EQ(post("/api/save", json{{"version", version()}}.dump()).status, 200);
    tools::Table other(REGION_TABLE_SIZE, REGION{});
    // Another program writes the table with frame 30 set. A's next save must see this and refuse,
    // leaving frame 30 on disk.
    other[30] = REGION{30, 1, 2, 3, 4, 1, 3};
    test::put(table, tools::encode_table(other));
    ASSERT_EQ(post("/api/entry", entry_body(version(), 12, 12)).status, 200);
    EXPECT_EQ(post("/api/save", json{{"version", version()}}.dump()).status, 409);
    EXPECT_EQ(tools::decode_table(test::slurp(table))[30].x, 30);
}

// A save whose table is written but whose keyframe file is not: saved (the table is what
// counts), and said so, with what was not kept.
TEST_F(Server, TheKeyframeFileFailingAloneStillSavesTheTableAndSaysWhatWasLost)
{
    // A folder under the sidecar's name makes that write fail while the table's write still
    // succeeds.
    fs::create_directory(dir / "t.dat.vlptv-edit"); // nothing can be written under that name
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    const Response r = post("/api/save", R"({"version":2})");
    ASSERT_EQ(r.status, 200) << r.body;
    const json answer = json::parse(r.body);
    EXPECT_FALSE(answer["unsaved"].get<bool>());
    // The save counts as done, so unsaved is false, but the warning names the sidecar that was not
    // kept.
    EXPECT_NE(answer["warning"].get<std::string>().find("t.dat.vlptv-edit"), std::string::npos);
    EXPECT_EQ(tools::decode_table(test::slurp(dir / "t.dat"))[10].x, 10);
    EXPECT_FALSE(status()["unsaved"].get<bool>());
}

// A disk that takes nothing more: the save says why in the system's words, and the changes stay
// unsaved, here.
TEST_F(Server, AFullDiskNamesTheReasonAndKeepsTheChanges)
{
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    struct rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    // Exceeding RLIMIT_FSIZE sends SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, whose system text is "File too large".
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 1000; // smaller than a table: the write fails as on a full disk
    setrlimit(RLIMIT_FSIZE, &small);
    const Response r = post("/api/save", R"({"version":2})");
    // The limit and the signal handler are put back right after the save, before any check, so a
    // failed expectation cannot leave the process limited.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.status, 500);
    const std::string message = json::parse(r.body)["error"];
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_NE(message.find("stay"), std::string::npos) << message;
    EXPECT_TRUE(status()["unsaved"].get<bool>());
    // The error gives the system's reason and says the changes stay, and the failed write left no
    // table file behind.
    EXPECT_FALSE(fs::exists(dir / "t.dat"));
}

// Recoveries never replace one another: the next editor's goes under the next name, and an
// editor that starts on the table lists them.
TEST_F(Server, RecoveriesNeverOverwriteEachOtherAndAreListed)
{
    // A recovery file from an earlier editor already exists, so this editor's goes to the next
    // name, -2, and the earlier one is left untouched.
    test::put(dir / "t.recovered.dat", "an earlier editor's");
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    const std::string path = handler->recover();
    EXPECT_EQ(path, (dir / "t.recovered-2.dat").string());
    EXPECT_EQ(test::slurp(dir / "t.recovered.dat"), "an earlier editor's");
    EXPECT_EQ(tools::decode_table(test::slurp(path))[10].x, 10);

    test::FakeMedia media_b;
    tools::edit::EditHandler next(
        tools::edit::Session{port, token, (dir / "t.dat").string(), 20},
        tools::edit::EditState(tools::Table(REGION_TABLE_SIZE, REGION{}), 100), media_b,
        test::fake_controls());
    const Response state =
        next.handle(Request{"GET", "/api/state", {{"Host", host}, {"Cookie", signed_in}}, ""});
    const json listed = json::parse(state.body)["recovery"];
    // A new editor on the same table lists both recovery files in its state, the one without a
    // number first.
    EXPECT_EQ(listed, json::array({(dir / "t.recovered.dat").string(), path}));
}

// XDG_STATE_HOME set for as long as it lives: the private folder is <it>/vlptv.
class StateHome {
  public:
    // Remembers whether the variable was set at all, not only its value, so the destructor can
    // tell an unset variable from an empty one and restore it exactly.
    explicit StateHome(const fs::path& path)
    {
        const char* had = std::getenv("XDG_STATE_HOME");
        had_ = had != nullptr;
        before_ = had ? had : "";
        setenv("XDG_STATE_HOME", path.c_str(), 1);
    }
    ~StateHome()
    {
        if (had_) {
            setenv("XDG_STATE_HOME", before_.c_str(), 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
    }

  private:
    bool had_ = false;
    std::string before_;
};

// name is shown through SCOPED_TRACE, so a failure tells which case it came from.
struct RecoveryCase {
    const char* name;
    // Before the editors start: in root, with the tables root/a/t.dat and root/b/t.dat.
    std::function<void(const fs::path&)> before;
    // Once each editor has a change of its own: what makes its table's folder unable to take
    // the table or a recovery file (a save is tried then); none: the tables stay unsaved.
    std::function<void(const fs::path&)> shut;
    // What an editor starting on a/t.dat then finds, as paths under root ("" when no recovery
    // could be written: then the save and the stop say so in words).
    std::vector<std::string> found_for_a;
};

// Two tables of one name in two folders, each with an editor: their recovery files never meet.
// In the private folder each is named by its table's whole path, so an editor on a/t.dat is
// offered a's changes and never b's; every recovery file of a table is found, whatever numbers
// are missing between them; and when no folder can take one, the save and the stop say so in
// words (no "filesystem error: ...").
TEST(EditRecovery, TablesOfOneNameInTwoFoldersKeepTheirRecoveriesApart)
{
    const auto nothing = [](const fs::path&) {};
    const auto folders_gone = [](const fs::path& root) {
        fs::remove_all(root / "a");
        fs::remove_all(root / "b");
    };
    // In the first case both folders are removed, so each recovery goes to the private folder;
    // PRIVATE_A stands for whatever path a's editor returned.
    const std::vector<RecoveryCase> cases{
        {"both folders gone: each goes to the private folder under a name of its own",
         nothing,
         folders_gone,
         {"PRIVATE_A"}},
        {"beside its table, whatever numbers are missing",
         [](const fs::path& root) {
             test::put(root / "a" / "t.recovered.dat", "an earlier editor's");
             test::put(root / "a" / "t.recovered-4.dat", "another earlier editor's");
             test::put(root / "a" / "t.recovered-04.dat", "the user's");
         },
         nullptr,
         {"a/t.recovered.dat", "a/t.recovered-2.dat", "a/t.recovered-4.dat"}},
        {"neither its folder nor the private folder can take one",
         [](const fs::path& root) { fs::create_directory_symlink(root / "loop", root / "loop"); },
         [](const fs::path& root) {
             fs::remove_all(root / "a");
             fs::remove_all(root / "b");
             setenv("XDG_STATE_HOME", (root / "loop").c_str(), 1);
         },
         {}},
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh root. StateHome is made after root, so the variable is restored
        // before root is removed, including the value the third case sets.
        test::TempDir root;
        const StateHome home(root / "state");
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
        c.before(root.path());
        std::vector<std::unique_ptr<tools::edit::EditHandler>> editors;
        test::FakeMedia media[2];
        for (const char* folder : {"a", "b"}) {
            editors.push_back(std::make_unique<tools::edit::EditHandler>(
                tools::edit::Session{port, token, (root / folder / "t.dat").string(), 20},
                tools::edit::EditState(tools::Table(REGION_TABLE_SIZE, REGION{}), 100),
                media[editors.size()], test::fake_controls()));
        }
        const auto ask = [&](size_t k, const std::string& target, const json& body) {
            return editors[k]->handle(Request{
                "POST",
                target,
                {{"Host", host}, {"Cookie", signed_in}, {"Content-Type", "application/json"}},
                body.dump()});
        };
        // Reads editor k's current version and builds an entry on the given frame with x equal to
        // that frame number.
        const auto change = [&](size_t k, int frame) {
            const Response state = editors[k]->handle(
                Request{"GET", "/api/status", {{"Host", host}, {"Cookie", signed_in}}, ""});
            return json{{"version", json::parse(state.body)["version"]},
                        {"frame", frame},
                        {"entry",
                         {{"x", frame},
                          {"y", 2},
                          {"width", 30},
                          {"height", 40},
                          {"cell", 8},
                          {"blur_level", 1},
                          {"flags", 3}}}};
        };
        ASSERT_EQ(ask(0, "/api/entry", change(0, 10)).status, 200);
        ASSERT_EQ(ask(1, "/api/entry", change(1, 20)).status, 200);
        std::string said;
        // Only cases with a shut step try a save after breaking the folders. The version is taken
        // from change(0, 0); frame 0 itself is not sent.
        if (c.shut) {
            c.shut(root.path());
            const json version = change(0, 0)["version"];
            const Response saved = ask(0, "/api/save", json{{"version", version}});
            EXPECT_EQ(saved.status, 500);
            said = json::parse(saved.body)["error"];
            EXPECT_EQ(said.find("filesystem error"), std::string::npos) << said;
        }
        std::vector<std::string> written;
        for (auto& editor : editors) {
            try {
                // recover throws when no place can take the file. The empty string recorded then,
                // and the message text, are what the last case checks.
                written.push_back(editor->recover());
            } catch (const std::exception& e) {
                written.push_back("");
                EXPECT_NE(std::string(e.what()).find("no recovery file could be written"),
                          std::string::npos)
                    << e.what();
                EXPECT_EQ(std::string(e.what()).find("filesystem error"), std::string::npos)
                    << e.what();
            }
        }
        if (c.found_for_a.empty()) {
            EXPECT_NE(said.find("your changes stay here only: no recovery file could be written"),
                      std::string::npos)
                << said;
            EXPECT_EQ(written, (std::vector<std::string>{"", ""}));
            continue;
        }
        // The two editors' files differ, and each holds only its own change: a's has frame 10, and
        // b's has frame 20 and nothing at frame 10.
        EXPECT_NE(written[0], written[1]);
        EXPECT_EQ(tools::decode_table(test::slurp(written[0]))[10].x, 10);
        EXPECT_EQ(tools::decode_table(test::slurp(written[1]))[20].x, 20);
        EXPECT_EQ(tools::decode_table(test::slurp(written[1]))[10].x, 0);
        // a's folder may have been removed by the case. It is made again so recovery_files has a
        // table path whose folder exists.
        fs::create_directories(root / "a");
        std::vector<std::string> expected;
        for (const std::string& name : c.found_for_a) {
            expected.push_back(name == "PRIVATE_A" ? written[0] : (root / name).string());
        }
        EXPECT_EQ(tools::edit::recovery_files((root / "a" / "t.dat").string()), expected);
    }
}

// The unsaved state goes to this editor's recovery file as it changes (never to the table), the
// same file each time; a confirmed save removes it.
TEST_F(Server, AutosaveKeepsTheUnsavedStateUntilASaveConfirmsIt)
{
    // autosave returns "" when nothing changed since its last write. Otherwise it returns the path
    // it wrote, the same recovery file each time.
    EXPECT_EQ(handler->autosave(), "") << "nothing unsaved";
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    const std::string path = handler->autosave();
    ASSERT_EQ(path, (dir / "t.recovered.dat").string());
    EXPECT_EQ(handler->autosave(), "") << "nothing new since";
    ASSERT_EQ(post("/api/entry", entry_body(2, 11, 11)).status, 200);
    EXPECT_EQ(handler->autosave(), path);
    EXPECT_EQ(tools::decode_table(test::slurp(path))[11].x, 11);
    EXPECT_FALSE(fs::exists(dir / "t.dat")) << "never the table";

    ASSERT_EQ(post("/api/save", R"({"version":3})").status, 200);
    // The confirmed save removed the recovery file, leaving only the table and its sidecar.
    EXPECT_EQ(test::listing(dir.path()), (std::vector<std::string>{"t.dat", "t.dat.vlptv-edit"}));
}

// Values outside the filter's ranges are refused; the ranges are the plug-in's own.
TEST_F(Server, EntriesOutsideTheFiltersRangesAreRefused)
{
    // Sets one entry field on a valid body and posts it at version 1.
    const auto with = [&](const char* name, int value) {
        json body = json::parse(entry_body(1, 5, 10));
        body["entry"][name] = value;
        return post("/api/entry", body.dump());
    };
    // The limits come from the plug-in's TRACK_MIN and TRACK_MAX arrays, so the editor refuses
    // exactly what the filter would refuse; zero or negative sizes and negative positions are
    // refused too.
    const std::vector<std::pair<const char*, int>> refused = {
        {"cell", 0},
        {"cell", TRACK_MIN[TRACK_CELL] - 1},
        {"cell", TRACK_MAX[TRACK_CELL] + 1},
        {"width", -5},
        {"width", 0},
        {"height", -1},
        {"blur_level", -3},
        {"blur_level", 0},
        {"blur_level", TRACK_MAX[TRACK_BLUR_LEVEL] + 1},
        {"x", -1},
        {"y", -20},
    };
    for (const auto& [name, value] : refused) {
        const Response r = with(name, value);
        EXPECT_EQ(r.status, 400) << name << " " << value;
        EXPECT_NE(json::parse(r.body)["error"].get<std::string>().find("out of range"),
                  std::string::npos);
    }
    EXPECT_EQ(version(), 1);
    // The least cell, and a box beyond the sliders' reach on a large picture, are taken.
    json edge = json::parse(entry_body(1, 5, 1900));
    edge["entry"]["cell"] = TRACK_MIN[TRACK_CELL];
    edge["entry"]["blur_level"] = TRACK_MAX[TRACK_BLUR_LEVEL];
    edge["entry"]["width"] = 1;
    EXPECT_EQ(post("/api/entry", edge.dump()).status, 200);
    // The state sends each limit as a [min, max] pair taken from the same arrays.
    const json limits = json::parse(get("/api/state").body)["limits"];
    EXPECT_EQ(limits["cell"], json::array({TRACK_MIN[TRACK_CELL], TRACK_MAX[TRACK_CELL]}));
    EXPECT_EQ(limits["blur_level"],
              json::array({TRACK_MIN[TRACK_BLUR_LEVEL], TRACK_MAX[TRACK_BLUR_LEVEL]}));
}

// The page's pictures at the width it shows them.
TEST_F(Server, FramesComeAtTheWidthAsked)
{
    // Parameters may come in any order. With no w, the fake media's answer names no width.
    EXPECT_EQ(get("/api/frame?n=3&w=100").body, "jpeg 3 width 100");
    EXPECT_EQ(get("/api/frame?w=320&n=4").body, "jpeg 4 width 320");
    EXPECT_EQ(get("/api/frame?n=3").body, "jpeg 3");
    // w of 15, 321 or -1 is refused while 100 and 320 are taken. n is required, an unknown
    // parameter is refused, and preview takes no w.
    for (const std::string target :
         {"/api/frame?n=3&w=15", "/api/frame?n=3&w=321", "/api/frame?n=3&w=-1", "/api/frame?w=100",
          "/api/frame?n=3&w=100&x=1", "/api/preview?n=3&w=100"}) {
        EXPECT_EQ(get(target).status, 400) << target;
    }
}

// What a job tells the terminal reaches the page, and Cancel stops it.
TEST_F(Server, JobsReportTheirMessagesAndCancelStopsThem)
{
    ASSERT_EQ(post("/api/entry", entry_body(1, 10, 10)).status, 200);
    media.hold_tracking = true;
    ASSERT_EQ(post("/api/track", R"({"version":2,"frame":30})").status, 200);
    // Waits up to about a second (500 tries of 2 ms) for the held job to reach the fake tracker,
    // so cancel hits a job that is really running.
    for (int i = 0; i < 500 && media.tracked.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const Response cancelled = post("/api/cancel", "{}");
    EXPECT_EQ(json::parse(cancelled.body)["cancelled"], true);
    wait_for_job();
    const json job = status()["job"];
    EXPECT_EQ(job["state"], "cancelled");
    // The cancelled job wrote nothing, and a second cancel reports false because no job is
    // running.
    EXPECT_EQ(frame(30)[0], 0) << "nothing written";
    EXPECT_EQ(json::parse(post("/api/cancel", "{}").body)["cancelled"], false) << "none runs";

    media.hold_tracking = false;
    // The fake media's messages for the next job must come back in the job's status with the same
    // levels and order.
    media.messages = {{"warning", "damaged video at frames 3-4"}, {"note", "reach"}};
    ASSERT_EQ(post("/api/track", R"({"version":2,"frame":30})").status, 200);
    wait_for_job();
    EXPECT_EQ(status()["job"]["messages"],
              json::parse(R"([{"level":"warning","text":"damaged video at frames 3-4"},
                              {"level":"note","text":"reach"}])"));
}

} // namespace
