// The tables of a render --whole: each frame's entries masked with the plug-in's caps lifted
// (tools/rendering/whole_mask.h), one table after another on a picture-sized buffer of the
// worker's, in the order given. No host: the effects keep no state, so frames run side by side
// in any order, and a frame of any number has its entries from the caller (a table of any
// length, tools/tables/stretches.h).
#pragma once

#include <atomic>
#include <vector>

#include "tools/rendering/plugin_chain.h"
#include "tools/rendering/plugin_state.h"

namespace tools {

class WholeChain : public FrameMasking {
  public:
    // Tables tables of a video of width x height pictures.
    WholeChain(int width, int height, size_t tables);
    ~WholeChain() override;
    WholeChain(const WholeChain&) = delete;
    WholeChain& operator=(const WholeChain&) = delete;

    void process(ChainFrame& frame) override;
    void abandon() override;
    void check_kept(int frames_written) const override;
    int most_at_once() const override;
    std::vector<int> frames_changed_by_table() const override;

  private:
    const int width_, height_;
    // The host's colour conversions, which the inversion calls.
    EXFUNC services_{};
    FILTER filter_{};
    PluginState before_;
    std::atomic<bool> abandoned_ = false;
    std::atomic<int> inside_ = 0, most_inside_ = 0;
    std::vector<std::atomic<int>> changed_;
};

} // namespace tools
