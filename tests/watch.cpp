#include "tests/watch.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "plugin/controls.h"
#include "tests/region_entries.h"

namespace test {
namespace {

std::string describe(const REGION& e)
{
    std::ostringstream out;
    out << e;
    return out.str();
}

int16_t field(const REGION& e, int i)
{
    const int16_t fields[TRACK_N] = {e.x, e.y, e.width, e.height, e.cell, e.blur_level};
    return fields[i];
}

// The recording's transfers between the controls and an entry.
void load(const REGION& e, std::vector<int>& tracks, std::vector<int>& checks)
{
    for (int i = 0; i < TRACK_N; i++) {
        tracks[i] = field(e, i);
    }
    for (int k = 0; k < REGION_FLAG_COUNT; k++) {
        checks[CHECK_FIRST_FLAG + k] = (e.flags >> k) & 1;
    }
}

bool differs(const REGION& e, const std::vector<int>& tracks, const std::vector<int>& checks)
{
    for (int i = 0; i < TRACK_N; i++) {
        if (tracks[i] != field(e, i)) {
            return true;
        }
    }
    for (int k = 0; k < REGION_FLAG_COUNT; k++) {
        if ((checks[CHECK_FIRST_FLAG + k] != 0) != (((e.flags >> k) & 1) != 0)) {
            return true;
        }
    }
    return false;
}

REGION store(const std::vector<int>& tracks, const std::vector<int>& checks)
{
    REGION e{};
    int16_t* fields[TRACK_N] = {&e.x, &e.y, &e.width, &e.height, &e.cell, &e.blur_level};
    for (int i = 0; i < TRACK_N; i++) {
        *fields[i] = static_cast<int16_t>(tracks[i]);
    }
    for (int k = 0; k < REGION_FLAG_COUNT; k++) {
        e.flags |= checks[CHECK_FIRST_FLAG + k] != 0 ? 1u << k : 0u;
    }
    return e;
}

std::vector<int> controls(const sim::Host& host, int n, bool tracks)
{
    std::vector<int> values(n);
    for (int i = 0; i < n; i++) {
        values[i] = tracks ? host.track(i) : host.check(i);
    }
    return values;
}

std::string list(const std::vector<int>& v)
{
    std::string text;
    for (int x : v) {
        text += (text.empty() ? "" : " ") + std::to_string(x);
    }
    return text;
}

} // namespace

Watch::Watch(sim::Host& host)
{
    resync();
    host.on_processing([this](const sim::Host& h) { before(h); });
    host.on_processed([this](const sim::Host& h) { after(h); });
}

void Watch::resync() { table_.assign(region_table, region_table + REGION_TABLE_SIZE); }

void Watch::fail(const std::string& what)
{
    if (failure_.empty()) {
        failure_ = "processing call " + std::to_string(calls_) + ": " + what;
    }
}

void Watch::before(const sim::Host& host)
{
    tracks_ = controls(host, TRACK_N, true);
    checks_ = controls(host, CHECK_N, false);
    current_ = current_frame;
    previous_ = previous_frame;
    pending_ = table_pending;
    frame_ = host.reported_frame();
    guarded_ = host.reported_frame_count() >= REGION_TABLE_SIZE || frame_ < 0 ||
               frame_ >= REGION_TABLE_SIZE;
    buffer_ = host.edit_buffer();
    if (std::memcmp(table_.data(), region_table, sizeof region_table) != 0) {
        fail("the table changed between processing calls");
    }
}

void Watch::after(const sim::Host& host)
{
    calls_++;
    std::vector<int> tracks = tracks_;
    std::vector<int> checks = checks_;
    int current = current_, previous = previous_, pending = pending_;
    const int w3 = host.proc_info().w / 3, h3 = host.proc_info().h / 3;
    const REGION fill{static_cast<int16_t>(w3),
                      static_cast<int16_t>(h3),
                      static_cast<int16_t>(w3),
                      static_cast<int16_t>(h3),
                      4,
                      1,
                      REGION_ENABLE};
    const bool filled = !guarded_ && pending_;
    REGION e{};
    if (!guarded_) {
        const int d = frame_ - previous_;
        e = filled ? fill : table_[frame_];
        bool write = checks[CHECK_WRITE] != 0;
        if (d < 0 && checks[CHECK_AUTO_READ] != 0) {
            checks[CHECK_WRITE] = 0;
            write = false;
        }
        if (d != 0 && !write) {
            load(e, tracks, checks);
        }
        if (!write && checks[CHECK_AUTO_WRITE] != 0 && differs(e, tracks, checks)) {
            checks[CHECK_WRITE] = 1;
            write = true;
        }
        if (write) {
            e = store(tracks, checks);
        }
        current = frame_;
        previous = d != 0 ? frame_ : previous_;
        pending = 0;
    }

    // The entries: e at the frame processed, the fill or the previous values elsewhere.
    auto expected = [&](int f) { return !guarded_ && f == frame_ ? e : filled ? fill : table_[f]; };
    const bool same_elsewhere =
        !filled && std::memcmp(region_table, table_.data(), sizeof region_table) == 0;
    for (int f = 0; !same_elsewhere && f < REGION_TABLE_SIZE; f++) {
        if (!(region_table[f] == expected(f))) {
            fail("entry " + std::to_string(f) + " is " + describe(region_table[f]) + ", not " +
                 describe(expected(f)) + " (frame " + std::to_string(frame_) + ")");
            break;
        }
    }
    if (same_elsewhere && !guarded_ && !(region_table[frame_] == e)) {
        fail("entry " + std::to_string(frame_) + " is " + describe(region_table[frame_]) +
             ", not " + describe(e));
    }
    if (controls(host, TRACK_N, true) != tracks || controls(host, CHECK_N, false) != checks) {
        fail("controls are " + list(controls(host, TRACK_N, true)) + " / " +
             list(controls(host, CHECK_N, false)) + ", not " + list(tracks) + " / " + list(checks));
    }
    if (current_frame != current || previous_frame != previous || table_pending != pending) {
        fail("frame state " + std::to_string(current_frame) + "/" + std::to_string(previous_frame) +
             "/" + std::to_string(table_pending) + ", not " + std::to_string(current) + "/" +
             std::to_string(previous) + "/" + std::to_string(pending));
    }

    // Pixels: nothing when turned away; otherwise only within the rectangle and its outline.
    const int max_w = host.proc_info().max_w;
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    if (!guarded_) {
        x0 = e.x;
        y0 = e.y;
        x1 = std::min(x0 + e.width, 864);
        y1 = std::min(y0 + e.height, 576);
        if (x1 < x0) {
            std::swap(x0, x1);
        }
        if (y1 < y0) {
            std::swap(y0, y1);
        }
    }
    const sim::Image& now = host.edit_buffer();
    const bool untouched =
        now.empty() || std::memcmp(buffer_.data(), now.data(), now.size() * sizeof(PIXEL_YC)) == 0;
    for (size_t i = 0; !untouched && i < now.size(); i++) {
        const PIXEL_YC &a = buffer_[i], &b = now[i];
        if (a.y == b.y && a.cb == b.cb && a.cr == b.cr) {
            continue;
        }
        const int x = static_cast<int>(i % max_w), y = static_cast<int>(i / max_w);
        if (x < x0 || x > x1 || y < y0 || y > y1) {
            fail("pixel " + std::to_string(x) + ", " + std::to_string(y) +
                 " changed outside the region " + describe(e) +
                 (guarded_ ? " in a call that was turned away" : ""));
            break;
        }
    }
    std::memcpy(table_.data(), region_table, sizeof region_table);
}

} // namespace test
