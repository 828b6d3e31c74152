// What both plug-in fuzz targets share: the linked plug-in, freshly loaded, in a headless host
// whose buffers are exactly max_w x max_h, every processing call checked by test::Watch (a
// broken rule aborts with its description, which libFuzzer reports with the input), and
// scratch files for the dialogs.
//
// Nothing here allocates or builds a table or a clip per input: the clip is read from one
// pattern made once, and the table and files are compared in buffers kept from input to input.
// Bulk copies are memcpy: a std::copy is a memmove, which under AddressSanitizer takes two to
// four times as long.
#pragma once

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugin/controls.h"
#include "sim/host_sim.h"
#include "sim/plugin.h"
#include "tests/watch.h"

namespace fuzz {

// Blur passes are bounded here: thousands of passes take seconds per input and reach no
// memory that one pass does not.
constexpr int max_blur_passes = 3;

// The largest clip a target asks for: width + height + frames.
constexpr size_t max_clip_extent = 2048;

// A clip whose rows differ by a shift of one pattern, read by the host as from a decoder, so
// that even a large one costs nothing to make.
inline sim::Video video(int width, int height, int frames)
{
    static const std::vector<PIXEL_YC> pattern = [] {
        std::vector<PIXEL_YC> p(max_clip_extent);
        for (size_t i = 0; i < p.size(); i++) {
            p[i] = PIXEL_YC{static_cast<short>((i * 37) % 4097),
                            static_cast<short>((i * 13) % 4096 - 2048),
                            static_cast<short>((i * 7) % 4096 - 2048)};
        }
        return p;
    }();
    if (static_cast<size_t>(width) + height + frames > pattern.size()) {
        std::fprintf(stderr, "a clip of %dx%d in %d frames is past the pattern\n", width, height,
                     frames);
        std::abort();
    }
    sim::Video v(width, height);
    v.count = frames;
    v.read = [width, height](int f, PIXEL_YC* buffer, int stride) {
        for (int y = 0; y < height && width > 0; y++) {
            std::memcpy(buffer + static_cast<ptrdiff_t>(y) * stride, pattern.data() + y + f,
                        width * sizeof(PIXEL_YC));
        }
    };
    return v;
}

// A host for the clip and buffer an input asks for, with the plug-in as fresh (the caller
// makes a linked plug-in first). Making a host's buffers is most of a large clip's input (fresh
// pages each time), so the previous input's host is taken again when this input asks for the
// same clip and buffer, put back as a new one is: its FILTER, FILTER_PROC_INFO and EXFUNC
// records as it made them, the controls at their defaults, frame 0, editing, the frame number
// and count its own, both buffers blank, no dialog pending. One host at a time: a target that
// takes its host here makes no other.
inline sim::Host& host(FILTER_DLL* descriptor, int w, int h, int frames, int max_w, int max_h)
{
    struct Kept {
        std::unique_ptr<sim::Host> host;
        std::array<int, 5> shape;
        FILTER filter;
        FILTER_PROC_INFO info;
        EXFUNC services;
    };
    static Kept kept;
    const std::array<int, 5> shape = {w, h, frames, max_w, max_h};
    if (!kept.host || kept.shape != shape || kept.host->pending_dialogs() != 0) {
        kept.host.reset(); // before the next: one host at a time
        kept.host = std::make_unique<sim::Host>(descriptor, video(w, h, frames), max_w, max_h);
        kept.shape = shape;
        kept.filter = kept.host->filter();
        kept.info = kept.host->proc_info();
        kept.services = *kept.filter.exfunc;
        return *kept.host;
    }
    sim::Host& host = *kept.host;
    host.filter() = kept.filter;
    host.proc_info() = kept.info;
    *kept.filter.exfunc = kept.services;
    for (int i = 0; i < descriptor->track_n; i++) {
        host.drag_track(i, descriptor->track_default[i]);
    }
    for (int i = 0; i < descriptor->check_n; i++) {
        host.set_check(i, descriptor->check_default[i]);
    }
    host.seek(0);
    host.set_saving(false);
    host.set_reported_frame(std::nullopt);
    host.set_reported_frame_count(std::nullopt);
    const size_t pixels = static_cast<size_t>(max_w) * max_h;
    if (pixels > 0) {
        std::memset(kept.info.ycp_edit, 0, pixels * sizeof(PIXEL_YC));
        std::memset(kept.info.ycp_temp, 0, pixels * sizeof(PIXEL_YC));
    }
    return host;
}

// The one watch of the process, moved from host to host so that its buffers stay.
inline test::Watch& watch(sim::Host& host)
{
    static test::Watch watch;
    watch.attach(host);
    return watch;
}

// A file for the dialogs, in memory-backed storage where there is some (exports flush to disk).
inline std::string scratch(const char* name)
{
    const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm")
                                          ? "/dev/shm"
                                          : std::filesystem::temp_directory_path();
    return (dir / ("vlptv-fuzz-" + std::to_string(getpid()) + "-" + name)).string();
}

// Whole files by plain reads and writes: no stream buffers to allocate per input.
inline void write_file(const std::string& path, const void* bytes, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool written = fd >= 0 && write(fd, bytes, size) == static_cast<ssize_t>(size);
    if (fd < 0 || close(fd) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

// The table as it is now, kept aside in one buffer (until the next call).
inline const REGION* kept_table()
{
    static std::vector<REGION> kept(REGION_TABLE_SIZE);
    std::memcpy(kept.data(), region_table, sizeof region_table);
    return kept.data();
}

inline bool table_is(const void* bytes)
{
    return std::memcmp(region_table, bytes, sizeof region_table) == 0;
}

// Whether the file holds exactly these bytes.
inline bool file_is(const std::string& path, const void* bytes, size_t size)
{
    static std::vector<char> got;
    got.resize(size + 1);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    size_t n = 0;
    while (n < got.size()) {
        const ssize_t r = read(fd, got.data() + n, got.size() - n);
        if (r <= 0) {
            break;
        }
        n += static_cast<size_t>(r);
    }
    close(fd);
    return n == size && std::memcmp(got.data(), bytes, size) == 0;
}

inline void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

inline void require_watch(const test::Watch& watch)
{
    require(watch.failure().empty(), watch.failure().c_str());
}

// A track value from the input; blur passes within the bound above.
inline int track_value(FuzzedDataProvider& in, int track)
{
    return track == TRACK_BLUR_LEVEL ? in.ConsumeIntegralInRange(-32768, max_blur_passes)
                                     : in.ConsumeIntegral<int>();
}

} // namespace fuzz
