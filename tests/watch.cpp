#include "tests/watch.h"

#include <algorithm>
#include <cstring>
#include <sstream>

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

using Tracks = std::array<int, TRACK_N>;
using Checks = std::array<int, CHECK_N>;

// The recording's transfers between the controls and an entry.
void load(const REGION& e, Tracks& tracks, Checks& checks)
{
    for (int i = 0; i < TRACK_N; i++) {
        tracks[i] = field(e, i);
    }
    for (int k = 0; k < REGION_FLAG_COUNT; k++) {
        checks[CHECK_FIRST_FLAG + k] = (e.flags >> k) & 1;
    }
}

bool differs(const REGION& e, const Tracks& tracks, const Checks& checks)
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

REGION store(const Tracks& tracks, const Checks& checks)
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

void read_controls(const sim::Host& host, Tracks& tracks, Checks& checks)
{
    for (int i = 0; i < TRACK_N; i++) {
        tracks[i] = host.track(i);
    }
    for (int i = 0; i < CHECK_N; i++) {
        checks[i] = host.check(i);
    }
}

template <size_t n> std::string list(const std::array<int, n>& v)
{
    std::string text;
    for (int x : v) {
        text += (text.empty() ? "" : " ") + std::to_string(x);
    }
    return text;
}

// REGION has no padding and PIXEL_YC none either, so equal bytes are equal values.
template <class T> bool same(const T* a, const T* b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n * sizeof(T)) == 0;
}

// The first of n elements where a and b differ; n when none does, found by one comparison.
template <class T> size_t first_difference(const T* a, const T* b, size_t n)
{
    if (same(a, b, n)) {
        return n;
    }
    size_t i = 0;
    while (same(a + i, b + i, 1)) {
        i++;
    }
    return i;
}

// The watch of the active host (one is active at a time) and the plug-in's window callback,
// which the watch's own callback passes every message to.
Watch* watching = nullptr;
BOOL (*plugin_window)(HWND, UINT, WPARAM, LPARAM, void*, FILTER*) = nullptr;

} // namespace

BOOL Watch::window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp, FILTER* fp)
{
    if (watching != nullptr) {
        watching->window_ran_ = true;
    }
    return plugin_window(hwnd, message, wparam, lparam, editp, fp);
}

Watch::~Watch()
{
    if (watching == this) {
        watching = nullptr;
    }
}

void Watch::attach(sim::Host& host)
{
    failure_.clear();
    calls_ = 0;
    resync();
    host.on_processing([this](const sim::Host& h) { before(h); });
    host.on_processed([this](const sim::Host& h) { after(h); });
    FILTER& filter = host.filter();
    if (filter.func_WndProc != &Watch::window) {
        plugin_window = filter.func_WndProc;
        filter.func_WndProc = &Watch::window;
    }
    watching = this;
}

// Copies here are memcpy: a std::copy of these types is a memmove, which under AddressSanitizer
// takes two to four times as long.
void Watch::resync()
{
    table_.resize(REGION_TABLE_SIZE);
    std::memcpy(table_.data(), region_table, sizeof region_table);
    window_ran_ = false;
}

void Watch::fail(const std::string& what)
{
    if (failure_.empty()) {
        failure_ = "processing call " + std::to_string(calls_) + ": " + what;
    }
}

void Watch::before(const sim::Host& host)
{
    read_controls(host, tracks_, checks_);
    current_ = current_frame;
    previous_ = previous_frame;
    pending_ = table_pending;
    frame_ = host.reported_frame();
    guarded_ = host.reported_frame_count() >= REGION_TABLE_SIZE || frame_ < 0 ||
               frame_ >= REGION_TABLE_SIZE;
    const std::span<const PIXEL_YC> buffer = host.edit_buffer();
    if (buffer_.size() < buffer.size()) {
        buffer_.resize(buffer.size()); // kept at the largest buffer seen
    }
    if (!buffer.empty()) {
        std::memcpy(buffer_.data(), buffer.data(), buffer.size() * sizeof(PIXEL_YC));
    }
    // Only the plug-in's window callback can have changed the table since the last call; the
    // current entry, which this call may overwrite, is compared every time.
    const bool here_same = guarded_ || same(table_.data() + frame_, region_table + frame_, 1);
    if (!here_same ||
        ((window_ran_ || pending_) && !same(table_.data(), region_table, REGION_TABLE_SIZE))) {
        fail("the table changed between processing calls");
    }
    window_ran_ = false;
}

void Watch::after(const sim::Host& host)
{
    calls_++;
    Tracks tracks = tracks_;
    Checks checks = checks_;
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

    check_table(fill, filled, e);
    Tracks tracks_now;
    Checks checks_now;
    read_controls(host, tracks_now, checks_now);
    if (tracks_now != tracks || checks_now != checks) {
        fail("controls are " + list(tracks_now) + " / " + list(checks_now) + ", not " +
             list(tracks) + " / " + list(checks));
    }
    if (current_frame != current || previous_frame != previous || table_pending != pending) {
        fail("frame state " + std::to_string(current_frame) + "/" + std::to_string(previous_frame) +
             "/" + std::to_string(table_pending) + ", not " + std::to_string(current) + "/" +
             std::to_string(previous) + "/" + std::to_string(pending));
    }
    check_pixels(host, e);
}

// The entries: e at the frame processed, the fill or the previous values elsewhere. The first
// entry (in frame order) that is not as expected is named.
void Watch::check_table(const REGION& fill, bool filled, const REGION& e)
{
    auto wrong = [&](int f, const REGION& want, bool name_frame) {
        fail("entry " + std::to_string(f) + " is " + describe(region_table[f]) + ", not " +
             describe(want) + (name_frame ? " (frame " + std::to_string(frame_) + ")" : ""));
    };
    if (filled) {
        // Entries from..to-1 are all the fill when the first is and each equals the next.
        auto all_fill = [&](size_t from, size_t to) {
            return from >= to ||
                   (same(region_table + from, &fill, 1) &&
                    same(region_table + from, region_table + from + 1, to - from - 1));
        };
        const size_t at = static_cast<size_t>(frame_);
        if (!all_fill(0, at) || !(region_table[at] == e) || !all_fill(at + 1, REGION_TABLE_SIZE)) {
            for (int f = 0; f < REGION_TABLE_SIZE; f++) {
                const REGION& want = f == frame_ ? e : fill;
                if (!(region_table[f] == want)) {
                    wrong(f, want, true);
                    break;
                }
            }
        }
        resync();
        return;
    }

    // Below the current entry, the current entry, above it: all of the table when turned away.
    const size_t at = guarded_ ? REGION_TABLE_SIZE : static_cast<size_t>(frame_);
    const size_t above = std::min<size_t>(at + 1, REGION_TABLE_SIZE);
    const bool same_below = same(region_table, table_.data(), at);
    const bool same_above =
        same(region_table + above, table_.data() + above, REGION_TABLE_SIZE - above);
    const bool same_here = guarded_ || same(region_table + at, table_.data() + at, 1);
    if (same_below && same_here && same_above) {
        if (!guarded_ && !(region_table[at] == e)) {
            wrong(static_cast<int>(at), e, false);
        }
        return;
    }
    if (!same_below) {
        const size_t f = first_difference(region_table, table_.data(), at);
        wrong(static_cast<int>(f), table_[f], true);
    } else if (!guarded_ && !(region_table[at] == e)) {
        wrong(static_cast<int>(at), e, true);
    } else if (!same_above) {
        const size_t f = above + first_difference(region_table + above, table_.data() + above,
                                                  REGION_TABLE_SIZE - above);
        wrong(static_cast<int>(f), table_[f], true);
    }
    if (!failure_.empty()) {
        resync();
    } else if (!guarded_) {
        table_[at] = region_table[at]; // the one entry the call changed, as it should have
    }
}

// Pixels: nothing when turned away; otherwise only within the rectangle and its outline. The
// pixels outside lie in spans between one row's part of the rectangle and the next one's,
// compared one span at a time; the first pixel changed outside, in buffer order, is named.
void Watch::check_pixels(const sim::Host& host, const REGION& e)
{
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
    const std::span<const PIXEL_YC> now = host.edit_buffer();
    const int max_w = host.proc_info().max_w;
    if (now.empty() || max_w <= 0) {
        return;
    }
    const int rows = static_cast<int>(now.size() / max_w);
    // Columns left..right-1 of rows top..bottom may change.
    const size_t left = static_cast<size_t>(std::clamp(x0, 0, max_w));
    const size_t right = static_cast<size_t>(std::clamp(x1 + 1, 0, max_w));
    const int top = std::max(y0, 0), bottom = std::min(y1 + 1, rows);
    size_t start = 0;
    auto outside_up_to = [&](size_t end) {
        const size_t i =
            start + first_difference(buffer_.data() + start, now.data() + start, end - start);
        if (i < end) {
            fail("pixel " + std::to_string(i % max_w) + ", " + std::to_string(i / max_w) +
                 " changed outside the region " + describe(e) +
                 (guarded_ ? " in a call that was turned away" : ""));
            return false;
        }
        return true;
    };
    for (int y = top; y < bottom; y++) {
        const size_t row = static_cast<size_t>(y) * max_w;
        if (!outside_up_to(row + left)) {
            return;
        }
        start = row + right;
    }
    outside_up_to(now.size());
}

} // namespace test
