// What both fuzz targets share: the linked plug-in, freshly loaded, in a headless host whose
// buffers are exactly max_w x max_h, every processing call checked by test::Watch (a broken
// rule aborts with its description, which libFuzzer reports with the input), and scratch files
// for the dialogs.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "plugin/controls.h"
#include "sim/host_sim.h"
#include "sim/plugin.h"
#include "tests/watch.h"

namespace fuzz {

// Blur passes are bounded here: thousands of passes take seconds per input and reach no
// memory that one pass does not.
constexpr int max_blur_passes = 3;

// A clip whose rows differ by a shift of one pattern, so that even a large one is made fast.
inline sim::Video video(int width, int height, int frames)
{
    sim::Video v(width, height);
    std::vector<PIXEL_YC> pattern(static_cast<size_t>(width) + height + frames);
    for (size_t i = 0; i < pattern.size(); i++) {
        pattern[i] = PIXEL_YC{static_cast<short>((i * 37) % 4097),
                              static_cast<short>((i * 13) % 4096 - 2048),
                              static_cast<short>((i * 7) % 4096 - 2048)};
    }
    for (int f = 0; f < frames; f++) {
        sim::Image image(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; y++) {
            std::copy_n(pattern.begin() + y + f, width,
                        image.begin() + static_cast<ptrdiff_t>(y) * width);
        }
        v.frames.push_back(std::move(image));
    }
    return v;
}

// A file for the dialogs, in memory-backed storage where there is some (exports flush to disk).
inline std::string scratch(const char* name)
{
    const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm")
                                          ? "/dev/shm"
                                          : std::filesystem::temp_directory_path();
    return (dir / ("vlptv-fuzz-" + std::to_string(getpid()) + "-" + name)).string();
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline std::string table_bytes()
{
    return std::string(reinterpret_cast<const char*>(region_table), sizeof region_table);
}

inline void require(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "broken rule: %s\n", what.c_str());
        std::abort();
    }
}

inline void require_watch(const test::Watch& watch)
{
    require(watch.failure().empty(), watch.failure());
}

// A track value from the input; blur passes within the bound above.
inline int track_value(FuzzedDataProvider& in, int track)
{
    return track == TRACK_BLUR_LEVEL ? in.ConsumeIntegralInRange(-32768, max_blur_passes)
                                     : in.ConsumeIntegral<int>();
}

} // namespace fuzz
