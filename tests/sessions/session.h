// Whole editing sessions against the headless host. The same sessions run with the plug-in
// linked in (native) and with VLPTV.auf loaded by a Windows program under Wine; each prints a
// digest of every buffer the plug-in left and every file it wrote, so the two runs can be
// compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/controls.h"
#include "region/region.h"
#include "sim/host_sim.h"
#include "sim/plugin.h"
#include "tests/files.h"
#include "tests/region_entries.h"

namespace session {

// The plug-in the sessions drive: linked in, or the DLL found beside the program.
std::unique_ptr<sim::Plugin> open_plugin();

using test::Bytes;

// FNV-1a, 64 bits: enough to tell two runs apart, cheap to compute under Wine.
class Digest {
  public:
    void add(const void* data, size_t size);
    std::string hex() const;

  private:
    uint64_t hash_ = 14695981039346656037ull;
};

struct Rgb {
    int r, g, b;
};
PIXEL_YC yc(Rgb c);

// A clip built from 8-bit colours (so that inversion and the colour round trip are exact): a
// textured gradient with a solid square of the given side that starts at (x, y) and moves by
// (dx, dy) each frame.
struct Square {
    int x, y, dx, dy, side;
    int x_at(int frame) const { return x + dx * frame; }
    int y_at(int frame) const { return y + dy * frame; }
};
sim::Video clip(int width, int height, int frames, Square square);

// The rectangle an entry masks: columns x0 <= x < x1, rows y0 <= y < y1.
struct Rect {
    int x0, y0, x1, y1;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    // The outline: columns x0 and x1 of rows y0..y1, rows y0 and y1 of columns x0..x1.
    bool on_outline(int x, int y) const
    {
        const bool column = (x == x0 || x == x1) && y >= y0 && y <= y1;
        const bool row = (y == y0 || y == y1) && x >= x0 && x <= x1;
        return column || row;
    }
};
Rect rect_of(const REGION& e);

// Pixels where two images of the given width differ, as (x, y).
std::vector<std::pair<int, int>> differences(const sim::Image& a, const sim::Image& b, int width);

// The region file format: 10,000 entries of 16 bytes, little-endian, in frame order.
Bytes encode_table(const std::vector<REGION>& entries);
REGION entry_of(const Bytes& file, int frame);
using test::region;

class Session : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a clip in the host with a freshly loaded plug-in; its frames stay readable as
    // original(f). The buffer is max_w x max_h (0: the image size).
    sim::Host& open(sim::Video video, int max_w = 0, int max_h = 0);
    // Unloads the plug-in and loads it again, then opens the same clip: a new editing session.
    sim::Host& reopen();
    sim::Host& host() { return *host_; }
    const sim::Image& original(int frame) const { return video_.frames.at(frame); }
    int width() const { return video_.width; }

    // The user's actions; every processing call they cause is recorded in the digest.
    void press(int vk, int times = 1);
    void shift_press(int vk, int times = 1);
    std::vector<sim::Image> save();
    // Export to / import from a file of this session's folder through the host's dialogs.
    void export_to(const std::string& name);
    void import_from(const std::string& name);
    // The table as an export writes it now.
    Bytes table();

    std::filesystem::path file(const std::string& name) const { return dir_ / name; }
    Bytes read(const std::string& name) const;
    void write(const std::string& name, const Bytes& bytes) const;
    std::vector<std::string> files() const;

  private:
    std::unique_ptr<sim::Plugin> plugin_;
    std::unique_ptr<sim::Host> host_;
    sim::Video video_;
    int max_w_ = 0;
    int max_h_ = 0;
    std::filesystem::path dir_;
    Digest frames_;
    Digest files_;
    int processed_ = 0;
    int written_ = 0;
};

} // namespace session

inline bool operator==(const PIXEL_YC& a, const PIXEL_YC& b)
{
    return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
}
