// vlptv edit as the user runs it, one process, its socket and its files: one editor per port
// and per table, what it refuses at start, what it keeps when stopped or killed, and how its
// answers hold up while another local program floods the port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/plugin_fixture.h"
#include "tests/support/immutable.h"
#include "tests/support/process.h"
#include "tests/tool_run.h"
#include "tools/common/table_lock.h"
#include "tools/tables/table.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A 20-frame 64 x 48 clip, made once.
void put_clip(const fs::path& dir)
{
    static const test::TempDir made;
    static const bool encoded = [] {
        test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                           "testsrc2=size=64x48:rate=10", "-frames:v", "20", "-c:v", "ffv1",
                           "file:" + (made / "in.mkv").string()});
        return true;
    }();
    ASSERT_TRUE(encoded);
    fs::copy_file(made / "in.mkv", dir / "in.mkv");
}

// A port no one listens on now.
int free_port()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// vlptv edit running in dir until stopped.
class Editor {
  public:
    Editor(const fs::path& dir, std::vector<std::string> args) : dir_(dir)
    {
        std::vector<std::string> argv{VLPTV_TOOL, "edit"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("--no-open");
        std::vector<char*> c;
        for (auto& a : argv) {
            c.push_back(a.data());
        }
        c.push_back(nullptr);
        out_ = dir / ("editor-out-" + std::to_string(count_));
        err_ = dir / ("editor-err-" + std::to_string(count_++));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        EXPECT_EQ(posix_spawn(&pid_, VLPTV_TOOL, &actions, nullptr, c.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Ready once it prints the address (or gone).
        const std::regex address(R"(open http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
        for (int i = 0; i < 400; i++) {
            std::smatch m;
            const std::string out = test::slurp(out_);
            if (std::regex_search(out, m, address)) {
                port_ = std::stoi(m[1]);
                token_ = m[2];
                return;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the editor did not start";
    }
    ~Editor()
    {
        if (pid_ > 0) {
            stop(SIGKILL);
        }
    }

    bool running() const { return pid_ > 0; }
    int pid() const { return pid_; }
    int port() const { return port_; }
    // The exit status after stop(), or of an editor that did not start.
    int status() const { return status_; }
    std::string out() const { return test::slurp(out_); }
    std::string err() const { return test::slurp(err_); }

    void stop(int signal)
    {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }

    // A client signed in as the page is: the token traded for the cookie.
    std::unique_ptr<httplib::Client> page() const
    {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
        const auto signed_in = client->Get("/?token=" + token_);
        EXPECT_TRUE(signed_in);
        const std::string cookie = signed_in ? signed_in->get_header_value("Set-Cookie") : "";
        client->set_default_headers(
            {{"Cookie", cookie.substr(0, cookie.find(';'))}, {"Origin", origin()}});
        return client;
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    fs::path dir_, out_, err_;
    pid_t pid_ = -1;
    int port_ = 0, status_ = -1;
    std::string token_;
    static inline int count_ = 0;
};

json post(httplib::Client& page, const std::string& path, const json& body, int expected = 200)
{
    const auto r = page.Post(path.c_str(), body.dump(), "application/json");
    EXPECT_TRUE(r);
    if (!r) {
        return json();
    }
    EXPECT_EQ(r->status, expected) << path << ": " << r->body;
    return json::parse(r->body);
}

json entry(int x)
{
    return json{{"x", x},    {"y", 2},          {"width", 20}, {"height", 10},
                {"cell", 4}, {"blur_level", 1}, {"flags", 3}};
}

TEST(EditProgram, ASecondEditorOnThePortFailsAndSaysSo)
{
    test::TempDir dir;
    put_clip(dir.path());
    const int port = free_port();
    Editor a(dir.path(), {"in.mkv", "a.dat", "--port", std::to_string(port)});
    ASSERT_TRUE(a.running()) << a.err();
    Editor b(dir.path(), {"in.mkv", "b.dat", "--port", std::to_string(port)});
    EXPECT_FALSE(b.running());
    EXPECT_EQ(b.status(), 1);
    EXPECT_NE(
        b.err().find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": the port is in use"),
        std::string::npos)
        << b.err();
    // The first one still answers its own page.
    EXPECT_EQ(a.page()->Get("/api/status")->status, 200);
}

// One program at a time writes a table: a second editor and vlptv track are refused, naming the
// editor that has it.
TEST(EditProgram, ATableIsTheOneEditorsAlone)
{
    test::TempDir dir;
    put_clip(dir.path());
    Editor a(dir.path(), {"in.mkv", "t.dat"});
    ASSERT_TRUE(a.running()) << a.err();
    const std::string holder = "t.dat is open in vlptv edit (pid " + std::to_string(a.pid()) + ")";

    Editor b(dir.path(), {"in.mkv", "t.dat"});
    EXPECT_EQ(b.status(), 1);
    EXPECT_NE(b.err().find(holder), std::string::npos) << b.err();
    // Through another name of the same file too.
    fs::create_symlink("t.dat", dir / "link.dat");
    Editor c(dir.path(), {"in.mkv", "link.dat"});
    EXPECT_EQ(c.status(), 1);
    EXPECT_NE(c.err().find("is open in vlptv edit (pid " + std::to_string(a.pid()) + ")"),
              std::string::npos)
        << c.err();

    const test::Outcome track =
        test::vlptv(dir.path(), {"track", "in.mkv", "t.dat", "--key", "0:10,10,20,20"});
    EXPECT_EQ(track.status, 1);
    EXPECT_NE(track.err.find(holder), std::string::npos) << track.err;
    EXPECT_FALSE(fs::exists(dir / "t.dat")) << "track wrote nothing";

    a.stop(SIGINT);
    const test::Outcome after =
        test::vlptv(dir.path(), {"track", "in.mkv", "t.dat", "--key", "0:10,10,20,20"});
    EXPECT_EQ(after.status, 0) << after.err;
}

// Several objects, one table each: a table given twice (the same name, a link to it, another
// name for the place of one not made yet) is refused as a wrong usage; each table has its own
// lock, and an editor refused one of its tables leaves no lock behind.
TEST(EditProgram, SeveralTablesEachOnceEachWithItsOwnLock)
{
    test::TempDir dir;
    put_clip(dir.path());
    test::put(dir / "t.dat", tools::encode_table(tools::Table(REGION_TABLE_SIZE, REGION{})));
    fs::create_symlink("t.dat", dir / "link.dat");
    const auto files = [&] {
        std::vector<std::string> names;
        for (const std::string& name : test::listing(dir.path())) {
            if (name.rfind("editor-", 0) != 0) {
                names.push_back(name);
            }
        }
        return names;
    };
    const auto before = files();
    const std::vector<std::vector<std::string>> twice = {
        {"t.dat", "t.dat"}, {"t.dat", "link.dat"}, {"new.dat", "x.dat", "./new.dat"}};
    for (const auto& tables : twice) {
        std::vector<std::string> args{"in.mkv"};
        args.insert(args.end(), tables.begin(), tables.end());
        Editor e(dir.path(), args);
        EXPECT_EQ(e.status(), 2) << tables.back();
        EXPECT_NE(e.err().find(tables.back() + " and " + tables.front() + " are the same table"),
                  std::string::npos)
            << e.err();
        EXPECT_EQ(files(), before) << "nothing made, no lock taken";
    }

    Editor a(dir.path(), {"in.mkv", "a.dat", "b.dat"});
    ASSERT_TRUE(a.running()) << a.err();
    EXPECT_NE(a.out().find("into a.dat, b.dat"), std::string::npos) << a.out();
    const std::string holder = "b.dat is open in vlptv edit (pid " + std::to_string(a.pid()) + ")";
    Editor b(dir.path(), {"in.mkv", "c.dat", "b.dat"});
    EXPECT_EQ(b.status(), 1);
    EXPECT_NE(b.err().find(holder), std::string::npos) << b.err();
    EXPECT_FALSE(fs::exists(dir / ".c.dat.vlptv-lock")) << "c.dat's lock let go";
    Editor c(dir.path(), {"in.mkv", "c.dat"});
    EXPECT_TRUE(c.running()) << c.err();
    c.stop(SIGINT);

    // Stopped with unsaved changes in b.dat only: they are in its recovery file, and the command
    // that goes on with them names it in b.dat's place.
    const auto page = a.page();
    post(*page, "/api/entry",
         json{{"version", 2}, {"frame", 3}, {"entry", entry(7)}, {"object", 1}});
    a.stop(SIGINT);
    EXPECT_EQ(a.status(), 1);
    EXPECT_NE(a.err().find("they are in b.recovered.dat (and b.recovered.dat.vlptv-edit), not in "
                           "b.dat; go on with them: vlptv edit in.mkv a.dat b.recovered.dat"),
              std::string::npos)
        << a.err();
    EXPECT_FALSE(fs::exists(dir / "a.recovered.dat"));
    EXPECT_EQ(tools::decode_table(test::slurp(dir / "b.recovered.dat"))[3].x, 7);
}

// What cannot be saved is refused before any work: nothing is created, and the message says
// why and where the table could go instead.
TEST(EditProgram, WhatCannotBeSavedIsRefusedAtStart)
{
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> setup;
        std::string table, message;
    };
    const std::vector<Case> cases = {
        {"a folder that does not exist", nullptr, "nowhere/t.dat",
         "the folder nowhere does not exist"},
        {"a read-only table",
         [](const fs::path& d) {
             test::put(d / "t.dat", tools::encode_table(tools::Table(REGION_TABLE_SIZE, REGION{})));
             chmod((d / "t.dat").c_str(), 0444);
         },
         "t.dat", "t.dat: it is read-only; copy it to a folder of yours"},
        {"a read-only folder",
         [](const fs::path& d) {
             fs::create_directory(d / "shut");
             chmod((d / "shut").c_str(), 0555);
         },
         "shut/t.dat", "the folder shut is read-only"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        put_clip(dir.path());
        if (c.setup) {
            c.setup(dir.path());
        }
        const auto before = test::listing(dir.path());
        Editor e(dir.path(), {"in.mkv", c.table});
        EXPECT_EQ(e.status(), 1) << c.name;
        EXPECT_NE(e.err().find(c.message), std::string::npos) << c.name << ": " << e.err();
        std::vector<std::string> after;
        for (const std::string& name : test::listing(dir.path())) {
            if (name.rfind("editor-", 0) != 0) {
                after.push_back(name);
            }
        }
        EXPECT_EQ(after, before) << c.name;
        chmod((dir / "shut").c_str(), 0755);
    }
}

// A table given through a symbolic link: saves write the file it leads to, the link stays, and
// the file keeps its mode.
TEST(EditProgram, ALinkedTableIsSavedThroughItsLink)
{
    test::TempDir dir;
    put_clip(dir.path());
    fs::create_directory(dir / "real");
    test::put(dir / "real" / "t.dat",
              tools::encode_table(tools::Table(REGION_TABLE_SIZE, REGION{})));
    chmod((dir / "real" / "t.dat").c_str(), 0640);
    fs::create_symlink("real/t.dat", dir / "link.dat");
    Editor e(dir.path(), {"in.mkv", "link.dat"});
    ASSERT_TRUE(e.running()) << e.err();
    const auto page = e.page();
    post(*page, "/api/entry", json{{"version", 1}, {"frame", 3}, {"entry", entry(7)}});
    const json saved = post(*page, "/api/save", json{{"version", 2}});
    EXPECT_EQ(saved["message"], "saved link.dat");
    e.stop(SIGINT);
    EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
    EXPECT_EQ(tools::decode_table(test::slurp(dir / "real" / "t.dat"))[3].x, 7);
    struct stat s {};
    stat((dir / "real" / "t.dat").c_str(), &s);
    EXPECT_EQ(s.st_mode & 0777, 0640u);
    EXPECT_NE(e.out().find("stopped; link.dat is saved"), std::string::npos) << e.out();
}

// Stopped without a save, it says the table was not written; a new editor mentions the
// recovery files it finds.
TEST(EditProgram, SaysWhatWasSavedAndWhatIsWaiting)
{
    test::TempDir dir;
    put_clip(dir.path());
    {
        Editor e(dir.path(), {"in.mkv", "t.dat"});
        ASSERT_TRUE(e.running()) << e.err();
        e.stop(SIGINT);
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.out().find("is saved"), std::string::npos) << e.out();
        EXPECT_NE(e.out().find("stopped; nothing was saved, t.dat is as it was"), std::string::npos)
            << e.out();
    }
    test::put(dir / "t.recovered.dat",
              tools::encode_table(tools::Table(REGION_TABLE_SIZE, REGION{})));
    Editor e(dir.path(), {"in.mkv", "t.dat"});
    ASSERT_TRUE(e.running()) << e.err();
    EXPECT_NE(e.err().find("unsaved changes of an earlier editor on t.dat are in "
                           "t.recovered.dat"),
              std::string::npos)
        << e.err();
    EXPECT_EQ(json::parse(e.page()->Get("/api/state")->body)["recovery"],
              json::array({"t.recovered.dat"}));
}

// kill -9 loses at most the seconds since the last autosave, and the recovery file is never
// the table.
TEST(EditProgram, KilledTheChangesAreInTheRecoveryFile)
{
    test::TempDir dir;
    put_clip(dir.path());
    Editor e(dir.path(), {"in.mkv", "t.dat"});
    ASSERT_TRUE(e.running()) << e.err();
    const auto page = e.page();
    post(*page, "/api/entry", json{{"version", 1}, {"frame", 5}, {"entry", entry(9)}});
    std::this_thread::sleep_for(std::chrono::milliseconds(6000)); // the autosave's period and a bit
    e.stop(SIGKILL);
    EXPECT_FALSE(fs::exists(dir / "t.dat"));
    ASSERT_TRUE(fs::exists(dir / "t.recovered.dat"));
    EXPECT_EQ(tools::decode_table(test::slurp(dir / "t.recovered.dat"))[5].x, 9);
}

struct NowhereCase {
    const char* name;
    bool private_folder_reachable;
    std::string said; // on stopping
};

// Ctrl-C with unsaved changes when the table's folder has become unwritable (immutable): the
// changes go to the private folder, or, when that cannot be reached either, the editor says
// plainly that none could be kept (in words, status 1); either way it lets go of the table's
// lock, so the next editor or vlptv track can take the table.
TEST(EditProgram, StoppedWithNowhereToKeepTheChangesSaysSoAndLetsGoOfTheLock)
{
    {
        test::TempDir probe;
        if (!test::set_immutable(probe.path(), true)) {
            GTEST_SKIP() << "folders cannot be made immutable here (root on ext4, xfs or btrfs)";
        }
        test::set_immutable(probe.path(), false);
    }
    const std::vector<NowhereCase> cases{
        {"the private folder takes them", true,
         "vlptv: stopped with unsaved changes: they are in "},
        {"nowhere takes them", false,
         "vlptv: stopped with unsaved changes, and they could not be kept: t/t.dat: no recovery "
         "file could be written (beside it: cannot write t/t.recovered.dat: Operation not "
         "permitted; in the private folder "},
    };
    const char* had = std::getenv("XDG_STATE_HOME");
    const std::string state_home_before = had ? had : "";
    for (const NowhereCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        put_clip(dir.path());
        fs::create_directory(dir / "loop");
        fs::create_directory_symlink(dir / "loop" / "loop", dir / "loop" / "loop");
        fs::create_directory(dir / "t");
        const fs::path state_home =
            c.private_folder_reachable ? dir / "state" : dir / "loop" / "loop";
        setenv("XDG_STATE_HOME", state_home.c_str(), 1);
        Editor e(dir.path(), {"in.mkv", "t/t.dat"});
        if (had) {
            setenv("XDG_STATE_HOME", state_home_before.c_str(), 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
        ASSERT_TRUE(e.running()) << e.err();
        const auto page = e.page();
        post(*page, "/api/entry", json{{"version", 1}, {"frame", 5}, {"entry", entry(9)}});
        ASSERT_TRUE(test::set_immutable(dir / "t", true));
        e.stop(SIGINT);
        test::set_immutable(dir / "t", false);
        EXPECT_EQ(e.status(), 1);
        EXPECT_NE(e.err().find(c.said), std::string::npos) << e.err();
        EXPECT_EQ(e.err().find("filesystem error"), std::string::npos) << e.err();
        if (c.private_folder_reachable) {
            const std::vector<std::string> kept = test::listing(state_home / "vlptv");
            ASSERT_EQ(kept.size(), 2u);
            EXPECT_EQ(tools::decode_table(test::slurp(state_home / "vlptv" / kept[0]))[5].x, 9);
        }
        EXPECT_NO_THROW(tools::TableLock((dir / "t" / "t.dat").string(), "vlptv track"))
            << "the lock is let go";
    }
}

// A real AVI with a damaged stretch: the editor gives the warning render gives, on the terminal
// and to the page.
TEST(EditProgram, ADamagedVideoIsWarnedOfAsRenderWarns)
{
    test::TempDir dir;
    test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25",
                       "-frames:v", "100", "-c:v", "mpeg4", "-g", "10",
                       "file:" + (dir / "in.avi").string()});
    std::string bytes = test::slurp(dir / "in.avi");
    for (size_t i = bytes.size() * 2 / 5; i < bytes.size() * 2 / 5 + 3000; i++) {
        bytes[i] = static_cast<char>(i * 7);
    }
    test::put(dir / "in.avi", bytes);
    test::put(dir / "r.dat", tools::encode_table(tools::Table(REGION_TABLE_SIZE, REGION{})));
    const test::Outcome render =
        test::vlptv(dir.path(), {"render", "--regions", "r.dat", "in.avi", "out.mkv"});
    const std::regex damage_line(R"(vlptv: warning: (in\.avi: damaged video at frames [^\n]*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(render.err, m, damage_line)) << render.err;
    const std::string warning = m[1];

    Editor e(dir.path(), {"in.avi", "t.dat"});
    ASSERT_TRUE(e.running()) << e.err();
    const auto page = e.page();
    json warnings;
    for (int i = 0; i < 200 && warnings.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        warnings = json::parse(page->Get("/api/state")->body)["warnings"];
    }
    // Which frames the threaded decoder names around the damage varies from run to run (render's
    // own runs differ the same way): the warning is render's, for the same stretch.
    ASSERT_EQ(warnings.size(), 1u) << warnings;
    const std::string given = warnings[0];
    const auto before_frames = [](const std::string& w) {
        return w.substr(0, w.find(" frames ") + 8);
    };
    const auto tail = [](const std::string& w) { return w.substr(w.find(": rendered from")); };
    EXPECT_EQ(before_frames(given), before_frames(warning));
    EXPECT_EQ(tail(given), tail(warning)) << given << "\n" << warning;
    EXPECT_NE(e.err().find("vlptv: warning: " + given + "\n"), std::string::npos) << e.err();
}

// ---- the port under load from another local program

// A raw connection that sends what it is given and nothing more.
int connect_to(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

double median_ms(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A Content-Length that is no length, or longer than any change, is answered at once, before
// any body is waited for.
TEST(EditProgram, ALengthThatIsNoLengthIsRefusedAtOnce)
{
    test::TempDir dir;
    put_clip(dir.path());
    Editor e(dir.path(), {"in.mkv", "t.dat"});
    ASSERT_TRUE(e.running()) << e.err();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-1", "HTTP/1.1 400"},
        {"18446744073709551615", "HTTP/1.1 400"},
        {"1e3", "HTTP/1.1 400"},
        {"99999999", "HTTP/1.1 413"}};
    for (const auto& [length, status] : cases) {
        const int s = connect_to(e.port());
        ASSERT_GE(s, 0);
        const std::string request =
            "POST /api/entry HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(e.port()) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + length + "\r\n\r\n";
        send(s, request.data(), request.size(), MSG_NOSIGNAL);
        timeval wait{3, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const auto start = Clock::now();
        char answer[64] = {};
        const ssize_t got = recv(s, answer, sizeof answer - 1, 0);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        close(s);
        EXPECT_GT(got, 0) << length << ": no answer within 3 s";
        EXPECT_EQ(std::string(answer).substr(0, 12), status) << length;
        EXPECT_LT(ms, 1000.0) << length;
    }
}

// The page's request time (a fresh connection each, as a browser opens new ones) while 100
// connections sit idle and 100 send their headers a byte at a time. Loopback only, 200
// connections, about 6 s, then everything is closed.
TEST(EditProgram, APortFloodedByAnotherProgramStillAnswersThePage)
{
    test::TempDir dir;
    put_clip(dir.path());
    Editor e(dir.path(), {"in.mkv", "t.dat"});
    ASSERT_TRUE(e.running()) << e.err();
    const auto page = e.page();
    const auto ask = [&] {
        auto client = e.page();
        const auto start = Clock::now();
        const auto r = client->Get("/api/status");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return r && r->status == 200 ? ms : 1e9;
    };
    std::vector<double> unloaded, loaded;
    for (int i = 0; i < 20; i++) {
        unloaded.push_back(ask());
    }

    std::vector<int> idle, slow;
    for (int i = 0; i < 100; i++) {
        idle.push_back(connect_to(e.port()));
        slow.push_back(connect_to(e.port()));
    }
    std::atomic<bool> flooding{true};
    std::thread trickle([&] {
        const std::string header =
            "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'a');
        for (size_t k = 0; flooding && k < header.size(); k++) {
            for (const int s : slow) {
                if (s >= 0) {
                    send(s, &header[k], 1, MSG_NOSIGNAL);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // all of them in
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until && loaded.size() < 50) {
        loaded.push_back(ask());
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    flooding = false;
    trickle.join();
    for (const int s : idle) {
        close(s);
    }
    for (const int s : slow) {
        close(s);
    }
    const double before = median_ms(unloaded), during = median_ms(loaded);
    const double worst = *std::max_element(loaded.begin(), loaded.end());
    std::printf("the page's request: %.2f ms unloaded, %.2f ms (worst %.2f ms) with 100 idle and "
                "100 slow connections open\n",
                before, during, worst);
    EXPECT_LT(during - before, 100.0);
    EXPECT_LT(worst, 1000.0) << "no request waited for the flood's timeouts";
    EXPECT_EQ(std::count_if(idle.begin(), idle.end(), [](int s) { return s < 0; }), 0)
        << "every connection was taken (the backlog holds them)";
}

} // namespace
