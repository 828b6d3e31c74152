// A Media without a video, for driving the editor's request handling in tests: frames are
// short texts, tracking gives what the test sets, rendering is only recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/edit/handler.h"

namespace test {

// The session the tests sign in to: its port, token, Host header and cookie.
constexpr int edit_port = 4321;
inline const std::string edit_token(64, 'a');
inline const std::string edit_host = "127.0.0.1:4321";
inline const std::string edit_cookie = "vlptv_edit_4321=" + edit_token;

// Whether the job that status() serves ends (is no longer "running") within 5 seconds.
inline bool job_ends(const std::function<nlohmann::json()>& status)
{
    for (int i = 0; i < 500; i++) {
        const nlohmann::json job = status()["job"];
        if (!job.is_null() && job["state"] != "running") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class FakeMedia : public tools::edit::Media {
  public:
    tools::edit::VideoFacts facts() const override
    {
        tools::edit::VideoFacts f;
        f.name = "clip.mp4";
        f.width = 320;
        f.height = 240;
        f.frames = 100;
        f.rate_num = 30;
        return f;
    }
    std::string frame_jpeg(int n, int width) override
    {
        return "jpeg " + std::to_string(n) + (width ? " width " + std::to_string(width) : "");
    }
    std::string preview_png(int n, const tools::Table& table) override
    {
        return "png " + std::to_string(n) + " width " + std::to_string(table[n].width);
    }
    tools::edit::TrackedStretch track(const tools::edit::TrackWork& work,
                                      const tools::edit::Report& report) override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            tracked.push_back(work);
        }
        while (hold_tracking) {
            report(0, 1);
        }
        for (const auto& [level, text] : messages) {
            report.message(level, text);
        }
        tools::edit::TrackedStretch out;
        for (int n = work.first; n <= work.last; n++) {
            // Every frame, keyframes too: the editor must leave those alone.
            out.entries.emplace_back(n, REGION{static_cast<int16_t>(n), 7, 11, 13, 4, 2, 3});
            out.flags.push_back(n % 10 == 3 ? "tracks disagree" : "");
        }
        report(1, 1);
        return out;
    }
    bool output_exists(const std::string& output) override { return output == "taken.mp4"; }
    std::string render(const tools::edit::RenderWork& work, const tools::edit::Report&) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        rendered.push_back(work.output);
        return "wrote " + work.output;
    }

    std::mutex mutex;
    std::vector<tools::edit::TrackWork> tracked;
    std::vector<std::string> rendered;
    std::atomic<bool> hold_tracking{false};
    std::vector<std::pair<std::string, std::string>> messages; // told by every tracking
};

inline tools::edit::Controls fake_controls()
{
    tools::edit::Controls c;
    for (const char* name : {"x", "y", "width", "height", "cell", "blur"}) {
        c.tracks.push_back({name, name, 0, 640, 0});
    }
    for (const char* name : {"enabled", "mosaic", "blur", "black", "invert"}) {
        c.checks.push_back({name, name, 0, 1, 0});
    }
    return c;
}

} // namespace test
