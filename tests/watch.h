// Watches every processing call of a headless host that drives the linked plug-in and checks it
// against the rules a user relies on:
// - a call turned away (10,000 frames or more, or a frame number the table has no entry for)
//   changes nothing at all;
// - otherwise only the current frame's entry changes (besides the first call's fill), and only
//   as the recording rules allow, and the controls and "write" end as those rules say;
// - no pixel of the buffer changes outside the entry's rectangle and its outline.
// Memory outside the buffers is left to the sanitizers.
//
// The checks run after every call, so they are kept to what a call can touch: the table is
// compared by ranges around the current entry and only that entry is copied back; between
// calls it is compared whole only when the plug-in's window callback ran (the watch calls the
// plug-in through it), since nothing else of the plug-in runs between calls; the pixels are
// compared in the spans outside the rectangle; the buffers are kept from call to call (and,
// through attach, from host to host).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "plugin/controls.h"
#include "region/region.h"
#include "sim/host_sim.h"

namespace test {

class Watch {
  public:
    Watch() = default;
    explicit Watch(sim::Host& host) { attach(host); }
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Watches this host from its next processing call on, as a new Watch would: the table as
    // it is now, no failure, no calls. Hosts are watched one at a time.
    void attach(sim::Host& host);
    // Takes the table as it is now (after an import, which changes it outside processing).
    void resync();
    // Empty while every call kept the rules; the first broken rule otherwise.
    const std::string& failure() const { return failure_; }
    int calls() const { return calls_; }

  private:
    static BOOL window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp,
                       FILTER* fp);
    void before(const sim::Host& host);
    void after(const sim::Host& host);
    void check_table(const REGION& fill, bool filled, const REGION& e);
    void check_pixels(const sim::Host& host, const REGION& e);
    void fail(const std::string& what);

    std::vector<REGION> table_; // what the table must hold before the next call
    bool window_ran_ = false;   // since table_ was last compared whole
    std::array<int, TRACK_N> tracks_{};
    std::array<int, CHECK_N> checks_{};
    int current_ = 0;
    int previous_ = 0;
    int pending_ = 0;
    int frame_ = 0;
    bool guarded_ = false;
    sim::Image buffer_; // the buffer before the call, in its first pixels
    std::string failure_;
    int calls_ = 0;
};

} // namespace test
