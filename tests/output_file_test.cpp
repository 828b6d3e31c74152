// Outputs as the tools write them: temporary files that no other run can take, published
// without replacing what appeared meanwhile, removed on a signal however many are open.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/immutable.h"
#include "tools/common/output_file.h"

namespace {

namespace fs = std::filesystem;
using tools::Existing;
using tools::OutputFile;

namespace test {

class TempDir {
  public:
    TempDir()
    {
        char pattern[] = "/tmp/vlptv-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

} // namespace test

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// How a child ended, as its parent (a shell) tells: "exit 42", or "killed by signal 2" (a
// shell running a loop stops it only then).
std::string ending(int status)
{
    return WIFEXITED(status)     ? "exit " + std::to_string(WEXITSTATUS(status))
           : WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                 : "status " + std::to_string(status);
}

std::string killed_by(int signal) { return "killed by signal " + std::to_string(signal); }

// Every fsync and syncfs asked for while a test listens: which, what was synced, and what a
// folder held then.
struct Synced {
    std::string how;
    std::string path;
    std::vector<std::string> held;
    bool operator==(const Synced&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Synced& s)
{
    out << s.how << " " << s.path << " holding";
    for (const std::string& name : s.held) {
        out << " " << name;
    }
    return out;
}
std::vector<Synced>* synced = nullptr;

void heard(const char* how, int fd)
{
    if (synced != nullptr) {
        std::error_code error;
        const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        Synced s{how, path.string(), {}};
        if (fs::is_directory(path, error)) {
            s.held = listing(path);
        }
        synced->push_back(s);
    }
}

} // namespace

extern "C" int fsync(int fd)
{
    heard("fsync", fd);
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int syncfs(int fd)
{
    heard("syncfs", fd);
    return static_cast<int>(syscall(SYS_syncfs, fd));
}

namespace {

// Runs body in a child process.
struct Child {
    pid_t pid = -1;
    std::string wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return ending(status);
    }
};
Child start(const std::function<int()>& body)
{
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        _exit(status);
    }
    return child;
}

// A handler set before the outputs: it says so on the pipe and ends the program its own way.
int handler_pipe = -1;
void handler_before(int)
{
    const char said = 'h';
    [[maybe_unused]] const auto written = write(handler_pipe, &said, 1);
    _exit(42);
}

struct SignalCase {
    const char* name;
    std::function<void()> before; // run in the child before any output is opened
    std::vector<int> signals;     // sent in turn, 200 ms apart
    std::string ending;
    bool handler_called;
};

// Nine outputs open at once (eight files and a numbered set), each partly written: a signal
// removes every one of their temporary files and then ends the program as that signal does by
// default (its parent sees it killed by Ctrl-C, not exiting), and whatever handled the signal
// before still does; an ignored signal stays ignored.
TEST(PendingOutputs, EveryOpenOutputRemovedOnASignalAndTheHandlerBeforeChained)
{
    const std::vector<SignalCase> cases{
        {"no handler before", [] {}, {SIGTERM}, killed_by(SIGTERM), false},
        {"Ctrl-C", [] {}, {SIGINT}, killed_by(SIGINT), false},
        {"a hangup", [] {}, {SIGHUP}, killed_by(SIGHUP), false},
        {"a handler set before",
         [] {
             struct sigaction action {};
             action.sa_handler = handler_before;
             sigaction(SIGTERM, &action, nullptr);
         },
         {SIGTERM},
         "exit 42",
         true},
        {"an ignored hangup",
         [] { signal(SIGHUP, SIG_IGN); },
         {SIGHUP, SIGTERM},
         killed_by(SIGTERM),
         false},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        int ready[2], said[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(said), 0);
        Child child = start([&]() -> int {
            handler_pipe = said[1];
            c.before();
            std::vector<std::unique_ptr<OutputFile>> outputs;
            for (int i = 1; i <= 8; i++) {
                outputs.push_back(std::make_unique<OutputFile>(
                    dir / ("o" + std::to_string(i) + ".mkv"), Existing::fail));
                put(outputs.back()->temp(), "part of a video");
            }
            outputs.push_back(std::make_unique<OutputFile>(dir / "m%04d.png", Existing::fail));
            put(outputs.back()->temp().parent_path() / "m0001.png", "a picture");
            const char go = 'r';
            [[maybe_unused]] const auto written = write(ready[1], &go, 1);
            for (;;) {
                pause();
            }
        });
        close(ready[1]);
        close(said[1]);
        char got = 0;
        ASSERT_EQ(read(ready[0], &got, 1), 1);
        EXPECT_EQ(listing(dir.path()).size(), 9u);
        for (const int s : c.signals) {
            kill(child.pid, s);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(child.wait(), c.ending);
        EXPECT_EQ(read(said[0], &got, 1), c.handler_called ? 1 : 0);
        close(ready[0]);
        close(said[0]);
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{});
    }
}

// Programs opening the same output over and over at once: each one's temporary file stays its own
// from the moment it is made (another's removal of leftovers never takes it).
TEST(OutputFile, ProgramsOpeningTheSameOutputKeepTheirOwnTemporaryFiles)
{
    test::TempDir dir;
    const auto run = [&](char who) {
        return [&dir, who] {
            int lost = 0, rounds = 0;
            // Three seconds and at least 1,000 rounds (a sanitizer build on a loaded machine is
            // slow), but never more than a minute.
            const auto start = std::chrono::steady_clock::now();
            const auto going = [&] {
                const auto spent = std::chrono::steady_clock::now() - start;
                return spent < std::chrono::minutes(1) &&
                       (spent < std::chrono::seconds(3) || rounds < 1000);
            };
            for (; going(); rounds++) {
                OutputFile out(dir / "o.mkv", Existing::fail);
                const std::string mine(1, who);
                {
                    std::ofstream file(out.temp(), std::ios::binary | std::ios::app);
                    file << mine;
                }
                if (slurp(out.temp()) != mine) {
                    lost++;
                }
            }
            return rounds < 1000 ? 200 : std::min(lost, 100);
        };
    };
    std::vector<Child> programs;
    for (const char who : {'a', 'b', 'c', 'd'}) {
        programs.push_back(start(run(who)));
    }
    for (Child& p : programs) {
        EXPECT_EQ(p.wait(), "exit 0") << "temporary files lost (200: fewer than 1,000 rounds)";
    }
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{});
}

struct PublishCase {
    const char* name;
    std::string output;
    Existing existing;
    std::function<void(const fs::path&)> before; // the folder before the output is opened
    std::vector<std::string> written; // into the output's temporary file or folder ("x/": a folder)
    std::function<void(const fs::path&)> during;            // what appears while it is written
    std::string failure;                                    // empty: the commit succeeds
    std::vector<std::pair<std::string, std::string>> after; // name and bytes
    std::vector<std::string> gone = {};
};

// The last step of an output: whatever appeared at its name while it was written is kept, and
// the output too, under a name the failure gives; replacing, a set is the new set alone and a
// link is replaced itself, not what it points to.
TEST(OutputFile, PublishedWithoutReplacingUnlessAsked)
{
    const auto nothing = [](const fs::path&) {};
    const std::vector<PublishCase> cases{
        {"file: one appeared",
         "o.mkv",
         Existing::fail,
         nothing,
         {"new"},
         [](const fs::path& d) { put(d / "o.mkv", "mine"); },
         "cannot write DIR/o.mkv: DIR/o.mkv appeared while it was written and is left as it is; "
         "the output is kept as DIR/o-1.mkv",
         {{"o.mkv", "mine"}, {"o-1.mkv", "new"}}},
        {"file: one appeared, and o-1.mkv is taken",
         "o.mkv",
         Existing::fail,
         [](const fs::path& d) { put(d / "o-1.mkv", "older"); },
         {"new"},
         [](const fs::path& d) { put(d / "o.mkv", "mine"); },
         "the output is kept as DIR/o-2.mkv",
         {{"o.mkv", "mine"}, {"o-1.mkv", "older"}, {"o-2.mkv", "new"}}},
        {"file: a link to nothing appeared",
         "o.mkv",
         Existing::fail,
         nothing,
         {"new"},
         [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "o.mkv"); },
         "DIR/o.mkv appeared",
         {{"o-1.mkv", "new"}},
         {"nowhere"}},
        {"file: replacing",
         "o.mkv",
         Existing::replace,
         nothing,
         {"new"},
         [](const fs::path& d) { put(d / "o.mkv", "mine"); },
         "",
         {{"o.mkv", "new"}}},
        {"file: replacing a link replaces the link",
         "o.mkv",
         Existing::replace,
         [](const fs::path& d) {
             put(d / "target.mkv", "theirs");
             fs::create_symlink(d / "target.mkv", d / "o.mkv");
         },
         {"new"},
         nothing,
         "",
         {{"o.mkv", "new"}, {"target.mkv", "theirs"}}},
        {"set: one of its files appeared",
         "m%04d.png",
         Existing::fail,
         nothing,
         {"m0001.png", "m0002.png", "m0003.png"},
         [](const fs::path& d) { put(d / "m0002.png", "mine"); },
         "cannot write DIR/m%04d.png: DIR/m0002.png appeared while it was written and is left as "
         "it is; the new set is kept in the folder DIR/m_04d.png-1",
         {{"m0002.png", "mine"},
          {"m_04d.png-1/m0001.png", "m0001.png"},
          {"m_04d.png-1/m0003.png", "m0003.png"}},
         {"m0001.png", "m0003.png"}},
        {"set: replacing a longer one",
         "m%04d.png",
         Existing::replace,
         [](const fs::path& d) {
             for (const char* n : {"m0001.png", "m0004.png", "m0017.png", "m12345.png", "m1.png",
                                   "m00004.png", "m0004.png.txt", "n0004.png"}) {
                 put(d / n, "old");
             }
         },
         {"m0001.png", "m0002.png"},
         nothing,
         "",
         {{"m0001.png", "m0001.png"},
          {"m0002.png", "m0002.png"},
          {"m1.png", "old"},
          {"m00004.png", "old"},
          {"m0004.png.txt", "old"},
          {"n0004.png", "old"}},
         {"m0004.png", "m0017.png", "m12345.png"}},
        {"set: replacing, a new file cannot be put in place after the first is",
         "m%04d.png",
         Existing::replace,
         [](const fs::path& d) {
             for (const char* n : {"m0001.png", "m0002.png", "m0003.png", "m0004.png"}) {
                 put(d / n, "old");
             }
         },
         {"m0001.png", "m0002.png/", "m0003.png"},
         nothing,
         "cannot write DIR/m%04d.png: the new DIR/m0002.png cannot be put in place (Not a "
         "directory); nothing is replaced: the old set is as it was",
         {{"m0001.png", "old"}, {"m0002.png", "old"}, {"m0003.png", "old"}, {"m0004.png", "old"}}},
    };
    for (const PublishCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.before(dir.path());
        std::string failure;
        {
            OutputFile out(dir / c.output, c.existing);
            for (const std::string& w : c.written) {
                if (c.output.find('%') == std::string::npos) {
                    put(out.temp(), w);
                } else if (w.back() == '/') {
                    fs::create_directories(out.temp().parent_path() / w / "inside");
                } else {
                    put(out.temp().parent_path() / w, w);
                }
            }
            c.during(dir.path());
            try {
                out.commit();
            } catch (const tools::Failure& f) {
                failure = f.what();
            }
        }
        std::string expected = c.failure;
        for (size_t at = expected.find("DIR"); at != std::string::npos;
             at = expected.find("DIR", at)) {
            expected.replace(at, 3, dir.path().string());
        }
        if (c.failure.empty()) {
            EXPECT_EQ(failure, "");
        } else {
            EXPECT_NE(failure.find(expected), std::string::npos) << failure;
        }
        for (const auto& [name, bytes] : c.after) {
            EXPECT_EQ(slurp(dir / name), bytes) << name;
        }
        for (const std::string& name : c.gone) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
        }
        for (const std::string& name : listing(dir.path())) {
            EXPECT_EQ(name.find("vlptv-partial"), std::string::npos) << name << " left";
        }
    }
}

struct StuckCase {
    const char* name;
    std::string stuck;                // the old file made immutable while the new set is written
    std::vector<std::string> written; // the new set
    std::string failure;
};

// -y over a set one of whose old files cannot be replaced or removed (immutable; a share that
// answers EPERM, EACCES or EIO fails the same way): the run fails, says so, and the old set is
// left whole, every file as it was.
TEST(OutputFile, ASetThatCannotBeReplacedWholeIsLeftAsItWas)
{
    {
        test::TempDir probe;
        put(probe / "f", "");
        if (!::test::set_immutable(probe / "f", true)) {
            GTEST_SKIP() << "files cannot be made immutable here (root on ext4, xfs or btrfs)";
        }
        ::test::set_immutable(probe / "f", false);
    }
    const std::vector<std::string> old_set{"m0001.png", "m0002.png", "m0003.png", "m0004.png",
                                           "m0005.png"};
    const std::string kept = "; nothing is replaced: the old set is as it was";
    const std::vector<StuckCase> cases{
        {"an old file in the middle of those the new set replaces",
         "m0002.png",
         {"m0001.png", "m0002.png", "m0003.png"},
         "cannot write DIR/m%04d.png: DIR/m0002.png cannot be replaced (Operation not permitted)" +
             kept},
        {"the last old file the new set replaces",
         "m0003.png",
         {"m0001.png", "m0002.png", "m0003.png"},
         "DIR/m0003.png cannot be replaced (Operation not permitted)" + kept},
        {"an old file beyond the new end",
         "m0005.png",
         {"m0001.png", "m0002.png"},
         "DIR/m0005.png of the old set cannot be removed (Operation not permitted)" + kept},
        {"an old file the longer new set replaces",
         "m0004.png",
         {"m0001.png", "m0002.png", "m0003.png", "m0004.png", "m0005.png", "m0006.png"},
         "DIR/m0004.png cannot be replaced (Operation not permitted)" + kept},
    };
    for (const StuckCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const std::string& name : old_set) {
            put(dir / name, "old " + name);
        }
        std::string failure;
        {
            OutputFile out(dir / "m%04d.png", Existing::replace);
            for (const std::string& w : c.written) {
                put(out.temp().parent_path() / w, "new " + w);
            }
            ASSERT_TRUE(::test::set_immutable(dir / c.stuck, true));
            try {
                out.commit();
            } catch (const tools::Failure& f) {
                failure = f.what();
            }
        }
        ::test::set_immutable(dir / c.stuck, false);
        std::string expected = c.failure;
        expected.replace(expected.find("DIR"), 3, dir.path().string());
        if (expected.find("DIR") != std::string::npos) {
            expected.replace(expected.find("DIR"), 3, dir.path().string());
        }
        EXPECT_NE(failure.find(expected), std::string::npos) << failure;
        EXPECT_EQ(listing(dir.path()), old_set);
        for (const std::string& name : old_set) {
            EXPECT_EQ(slurp(dir / name), "old " + name) << name;
        }
    }
}

struct DurableCase {
    const char* name;
    std::string output;
    Existing existing;
    std::vector<std::string> before;  // in the folder before
    std::vector<std::string> written; // the new file, or the set's files
    std::vector<std::string> after;   // the folder when its names are made lasting
};

// Each output is on the disk before its name says it is complete: a file is synced under its
// temporary name, a set's files all at once (one syncfs) in their temporary folder, before they
// are renamed; the folder after the rename, holding the output under its final name (a power
// cut otherwise can leave an empty or missing table).
TEST(OutputFile, WhatIsWrittenReachesTheDiskBeforeAndAfterItsRename)
{
    const std::vector<DurableCase> cases{
        {"a file", "o.mkv", Existing::fail, {}, {"o.mkv"}, {"o.mkv"}},
        {"a file replacing one", "t.dat", Existing::replace, {"t.dat"}, {"t.dat"}, {"t.dat"}},
        {"a set",
         "m%04d.png",
         Existing::fail,
         {},
         {"m0001.png", "m0002.png", "m0003.png"},
         {"m0001.png", "m0002.png", "m0003.png"}},
        {"a set replacing a longer one",
         "m%04d.png",
         Existing::replace,
         {"m0001.png", "m0002.png", "m0003.png"},
         {"m0001.png", "m0002.png"},
         {"m0001.png", "m0002.png"}},
    };
    for (const DurableCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const std::string& name : c.before) {
            put(dir / name, "old");
        }
        const bool set = c.output.find('%') != std::string::npos;
        std::vector<Synced> seen;
        Synced written;
        {
            OutputFile out(dir / c.output, c.existing);
            for (const std::string& w : c.written) {
                put(set ? out.temp().parent_path() / w : out.temp(), "new " + w);
            }
            written = set ? Synced{"syncfs", out.temp().parent_path().string(), c.written}
                          : Synced{"fsync", out.temp().string(), {}};
            synced = &seen;
            out.commit();
            synced = nullptr;
        }
        EXPECT_EQ(seen, (std::vector<Synced>{written, {"fsync", dir.path().string(), c.after}}))
            << "the output synced before its rename, its folder after";
    }
}

} // namespace
