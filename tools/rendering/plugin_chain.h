// The tables of a render, each applied by a plug-in of its own in a host of its own, one after
// another on each frame: as filters one after another in the editor's chain, each sees the one
// before's output in the host's YC picture (no 8-bit RGB in between). One table runs in the
// linked plug-in; several run in copies of it (sim/plugin_copy.h), one per table, each with its
// own statics, host and saving lanes. Frame f enters table k's lane once it is done in table
// k - 1's; each table's lanes start their calls in frame order (sim/saving_lanes.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/saving_lanes.h"
#include "tools/rendering/plugin_state.h"
#include "tools/rendering/touched.h"

namespace tools {

// The most tables one render applies: each has a plug-in copy and its own lanes (up to four
// buffers pairs as large as the plug-in reaches).
inline constexpr size_t most_tables = 16;

// One frame on its way through the chain. parts do not overlap and hold every table's box
// (boxes[k], table k's: tools/rendering/touched.h); fill puts the picture's parts into the first
// lane's buffer; changed_from_picture says whether pixels (rows stride apart) differ from the
// picture's box as fill would convert it; take reads the last lane's buffer.
struct ChainFrame {
    int f = 0;
    std::vector<REGION> entries; // table k's entry of frame f, for masking without the host
    std::vector<Box> parts;
    std::vector<Box> boxes;
    std::function<void(PIXEL_YC*, int stride)> fill;
    std::function<void(const PIXEL_YC*, int stride)> take;
    std::function<bool(const Box& box, const PIXEL_YC* pixels, int stride)> changed_from_picture;
};

// What masks the frames of a render: the tables' plug-ins in hosts (PluginChain), or the
// plug-in's effects with its caps lifted (WholeChain, tools/rendering/whole_chain.h).
class FrameMasking {
  public:
    virtual ~FrameMasking() = default;
    // Frame f through every table. Safe from several threads, frames handed over in order.
    virtual void process(ChainFrame& frame) = 0;
    // Wakes every waiting frame of every table; those to come throw sim::SaveAbandoned.
    virtual void abandon() = 0;
    // std::logic_error when a plug-in's table or state changed while saving, or its current
    // frame is not the last one saved.
    virtual void check_kept(int frames_written) const = 0;
    virtual int most_at_once() const = 0;
    // With several tables, for each table k the number of frames on which it changed some
    // pixel of its box; empty with one (the render counts those itself).
    virtual std::vector<int> frames_changed_by_table() const = 0;
};

class PluginChain : public FrameMasking {
  public:
    // A host per table on a video of frames width x height pictures, the table imported as
    // render imports it (tools/rendering/session.h), saving in lanes. Failure when a table
    // cannot be imported.
    PluginChain(int width, int height, int frames, const std::vector<std::string>& regions_paths);
    ~PluginChain() override;
    PluginChain(const PluginChain&) = delete;
    PluginChain& operator=(const PluginChain&) = delete;

    void process(ChainFrame& frame) override;
    void abandon() override;
    void check_kept(int frames_written) const override;
    int most_at_once() const override;
    std::vector<int> frames_changed_by_table() const override;

  private:
    struct Link;
    void run_link(size_t k, ChainFrame& frame, const PIXEL_YC* in, int in_stride);
    bool changed_own_box(const ChainFrame& frame, size_t k, const PIXEL_YC* in, int in_stride,
                         const PIXEL_YC* buffer, int stride) const;

    std::vector<std::unique_ptr<Link>> links_;
};

} // namespace tools
