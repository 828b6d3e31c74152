// Test fixture: the plug-in as the host finds it right after loading the DLL, driven by the
// headless host over a small video.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "plugin/descriptor.h"
#include "region/region.h"
#include "sim/host_sim.h"
#include "sim/plugin.h"
#include "window/window.h"

inline bool operator==(const PIXEL_YC& a, const PIXEL_YC& b)
{
    return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
}

namespace test {

// A video whose every pixel differs: y from the position, cb and cr from the frame.
inline sim::Video make_video(int width, int height, int frames)
{
    sim::Video video{width, height, {}};
    for (int f = 0; f < frames; f++) {
        sim::Image image(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                image[static_cast<size_t>(y) * width + x] =
                    PIXEL_YC{static_cast<short>((x * 7 + y * 13) % 4097),
                             static_cast<short>((f * 31 + x) % 2048 - 1024),
                             static_cast<short>((f * 17 + y) % 2048 - 1024)};
            }
        }
        video.frames.push_back(std::move(image));
    }
    return video;
}

// Puts the plug-in's static state back to what loading the DLL gives (a linked plug-in is reset
// when it is made; nothing else is kept).
inline void reset_plugin() { sim::linked_plugin(); }

inline std::vector<unsigned char> table_bytes()
{
    const auto* p = reinterpret_cast<const unsigned char*>(region_table);
    return {p, p + sizeof region_table};
}

class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_plugin(); }

    sim::Host& open(int width = 64, int height = 48, int frames = 8, int max_w = 0, int max_h = 0)
    {
        host_.reset();
        host_ = std::make_unique<sim::Host>(GetFilterTable(), make_video(width, height, frames),
                                            max_w, max_h);
        return *host_;
    }

    sim::Host& host() { return *host_; }

    std::unique_ptr<sim::Host> host_;
};

// A fresh folder for one test's files, removed afterwards.
class TempDir {
  public:
    TempDir()
    {
        char pattern[] = "/tmp/vlptv-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace test
