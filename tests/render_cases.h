// The render cases of the command-line tests: fixtures made with the ffmpeg program, vlptv
// render run on them as a user runs it, and what it said and wrote checked, a table of cases.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"
#include "tests/support/process.h"
#include "tests/tool_run.h"

namespace render_cases {

namespace fs = std::filesystem;
using test::Outcome;

inline std::vector<std::string> lavfi(const std::string& source, const std::string& frames)
{
    return {"-f", "lavfi", "-i", source, "-frames:v", frames};
}

// ffmpeg with "@name" for a file in dir.
inline void ffmpeg(const fs::path& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
    for (std::string& a : args) {
        if (a.rfind("@", 0) == 0) {
            a = "file:" + (dir / a.substr(1)).string();
        }
    }
    test::run_program(args);
}

// ffprobe's values of entry for the streams selected, one a line.
inline std::string probe(const fs::path& file, const std::string& select, const std::string& entry,
                         bool count = false)
{
    std::vector<std::string> args{"ffprobe", "-v", "error", "-select_streams", select};
    if (count) {
        args.push_back("-count_frames");
    }
    args.insert(args.end(),
                {"-show_entries", entry, "-of", "default=nw=1:nk=1", "file:" + file.string()});
    std::string text = test::run_program(args);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    // MPEG-TS lists its streams again under its program: the first listing only.
    const size_t entries =
        std::count_if(entry.begin(), entry.end(), [](char c) { return c == ',' || c == ':'; }) + 1;
    size_t end = 0;
    for (size_t line = 0; line < entries && end != std::string::npos; line++) {
        end = text.find('\n', end == 0 ? 0 : end + 1);
    }
    return end == std::string::npos ? text : text.substr(0, end);
}

// The alpha bytes of every picture of a video, decoded by decoder (or ffmpeg's choice).
inline std::string alpha_of(const fs::path& file, const std::string& decoder = "")
{
    std::vector<std::string> args{"ffmpeg", "-v", "error"};
    if (!decoder.empty()) {
        args.insert(args.end(), {"-c:v", decoder});
    }
    args.insert(args.end(),
                {"-i", "file:" + file.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    const std::string rgba = test::run_program(args);
    std::string alpha;
    for (size_t i = 3; i < rgba.size(); i += 4) {
        alpha.push_back(rgba[i]);
    }
    return alpha;
}

struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> args; // after render --regions r.dat
    int status = 0;
    std::vector<std::string> said;     // in standard error
    std::vector<std::string> not_said; // nowhere in standard error
    std::function<void(const fs::path&)> check = [](const fs::path&) {};
    std::vector<std::string> not_printed = {}; // nowhere in standard output
};

inline void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.make(dir.path());
        if (!fs::exists(dir / "r.dat")) { // an empty table unless the case made its own
            test::put(dir / "r.dat", std::string(160000, '\0'));
        }
        std::vector<std::string> args{"render", "--regions", "r.dat"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = test::vlptv(dir.path(), args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (run.status != c.status) {
            continue;
        }
        for (const std::string& s : c.said) {
            EXPECT_NE(run.err.find(s), std::string::npos) << s << "\n" << run.err;
        }
        for (const std::string& s : c.not_said) {
            EXPECT_EQ(run.err.find(s), std::string::npos) << s << "\n" << run.err;
        }
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 1000u) << "a message line a user cannot read: " << line;
        }
        for (const std::string& s : c.not_printed) {
            EXPECT_EQ(run.out.find(s), std::string::npos) << s << "\n" << run.out;
        }
        c.check(dir.path());
    }
}

inline auto video(const std::string& rate, const std::string& frames,
                  std::vector<std::string> codec, const std::string& name)
{
    return [=](const fs::path& d) {
        std::vector<std::string> args = lavfi("testsrc2=size=64x48:rate=" + rate, frames);
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back("@" + name);
        ffmpeg(d, args);
    };
}

inline const std::vector<std::string> x264{"-c:v", "libx264"};
inline const std::vector<std::string> interlaced{"-c:v",        "libx264", "-flags",
                                                 "+ildct+ilme", "-top",    "1"};

} // namespace render_cases
