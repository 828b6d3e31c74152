// Watches every processing call of a headless host that drives the linked plug-in and checks it
// against the rules a user relies on:
// - a call turned away (10,000 frames or more, or a frame number the table has no entry for)
//   changes nothing at all;
// - otherwise only the current frame's entry changes (besides the first call's fill), and only
//   as the recording rules allow, and the controls and "write" end as those rules say;
// - no pixel of the buffer changes outside the entry's rectangle and its outline.
// Memory outside the buffers is left to the sanitizers.
#pragma once

#include <string>
#include <vector>

#include "region/region.h"
#include "sim/host_sim.h"

namespace test {

class Watch {
  public:
    explicit Watch(sim::Host& host);
    // Takes the table as it is now (after an import, which changes it outside processing).
    void resync();
    // Empty while every call kept the rules; the first broken rule otherwise.
    const std::string& failure() const { return failure_; }
    int calls() const { return calls_; }

  private:
    void before(const sim::Host& host);
    void after(const sim::Host& host);
    void fail(const std::string& what);

    std::vector<REGION> table_; // what the table must hold before the next call
    std::vector<int> tracks_;
    std::vector<int> checks_;
    int current_ = 0;
    int previous_ = 0;
    int pending_ = 0;
    int frame_ = 0;
    bool guarded_ = false;
    sim::Image buffer_;
    std::string failure_;
    int calls_ = 0;
};

} // namespace test
