#include "tools/rendering/plugin_chain.h"

#include <cstring>
#include <stdexcept>

#include "plugin/controls.h"
#include "sim/plugin_copy.h"
#include "tools/rendering/session.h"

namespace tools {
namespace {

// Pixel (x, y) of a buffer whose rows are stride pixels apart.
template <class Pixel> Pixel* pixel_at(Pixel* buffer, int stride, int x, int y)
{
    return buffer + static_cast<ptrdiff_t>(y) * stride + x;
}

void copy_rows(const PIXEL_YC* from, int from_stride, PIXEL_YC* to, int to_stride, int width,
               int height)
{
    for (int y = 0; y < height; y++) {
        std::memcpy(pixel_at(to, to_stride, 0, y), pixel_at(from, from_stride, 0, y),
                    static_cast<size_t>(width) * sizeof(PIXEL_YC));
    }
}

bool same_rows(const PIXEL_YC* a, int a_stride, const PIXEL_YC* b, int b_stride, int width,
               int height)
{
    for (int y = 0; y < height; y++) {
        if (std::memcmp(pixel_at(a, a_stride, 0, y), pixel_at(b, b_stride, 0, y),
                        static_cast<size_t>(width) * sizeof(PIXEL_YC)) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// A table's plug-in, host and lanes; destroyed lanes first, the plug-in last.
struct PluginChain::Link {
    std::unique_ptr<sim::Plugin> plugin;
    sim::PluginStatics statics;
    std::unique_ptr<sim::Host> host;
    std::unique_ptr<sim::SavingLanes> lanes;
    PluginState before;
    std::atomic<int> changed = 0;
};

PluginChain::PluginChain(int width, int height, int frames,
                         const std::vector<std::string>& regions_paths)
{
    for (const std::string& path : regions_paths) {
        auto link = std::make_unique<Link>();
        if (regions_paths.size() == 1) {
            link->plugin = sim::linked_plugin();
            link->statics = sim::linked_statics();
        } else {
            std::unique_ptr<sim::PluginCopy> copy = sim::load_plugin_copy();
            link->statics = copy->statics();
            link->plugin = std::move(copy);
        }
        // The first frame shown needs no picture: the plug-in's first call fills its table
        // from the picture's size.
        sim::Video video(width, height);
        video.count = frames;
        video.read = [](int, PIXEL_YC*, int) {};
        link->host = std::make_unique<sim::Host>(link->plugin->descriptor(), std::move(video));
        import_for_saving(*link->host, path, link->statics);
        settle_plugin_state(link->statics);
        link->before = plugin_state(link->statics);
        link->lanes =
            std::make_unique<sim::SavingLanes>(*link->host, CHECK_WRITE, CHECK_AUTO_WRITE);
        links_.push_back(std::move(link));
    }
}

PluginChain::~PluginChain() = default;

void PluginChain::process(ChainFrame& frame) { run_link(0, frame, nullptr, 0); }

// Frame f in table k's lane: its parts come from the lane before (or the picture, for the
// first table), and go on to the next table's lane from inside this one's take, while this
// lane's buffer still holds them.
void PluginChain::run_link(size_t k, ChainFrame& frame, const PIXEL_YC* in, int in_stride)
{
    links_[k]->lanes->process(
        frame.f,
        [&](PIXEL_YC* buffer, int stride) {
            if (k == 0) {
                frame.fill(buffer, stride);
                return;
            }
            for (const Box& part : frame.parts) {
                copy_rows(pixel_at(in, in_stride, part.x0, part.y0), in_stride,
                          pixel_at(buffer, stride, part.x0, part.y0), stride, part.width(),
                          part.height());
            }
        },
        [&](const PIXEL_YC* buffer, int stride) {
            if (links_.size() > 1 && !frame.boxes[k].empty() &&
                changed_own_box(frame, k, in, in_stride, buffer, stride)) {
                links_[k]->changed++;
            }
            if (k + 1 == links_.size()) {
                frame.take(buffer, stride);
            } else {
                run_link(k + 1, frame, buffer, stride);
            }
        });
}

// Whether table k changed its box: the lane's buffer against what entered it (the lane before's
// buffer, or for the first table the picture's box converted again).
bool PluginChain::changed_own_box(const ChainFrame& frame, size_t k, const PIXEL_YC* in,
                                  int in_stride, const PIXEL_YC* buffer, int stride) const
{
    const Box& own = frame.boxes[k];
    if (k == 0) {
        return frame.changed_from_picture(own, pixel_at(buffer, stride, own.x0, own.y0), stride);
    }
    return !same_rows(pixel_at(buffer, stride, own.x0, own.y0), stride,
                      pixel_at(in, in_stride, own.x0, own.y0), in_stride, own.width(),
                      own.height());
}

void PluginChain::abandon()
{
    for (const auto& link : links_) {
        link->lanes->abandon();
    }
}

void PluginChain::check_kept(int frames_written) const
{
    for (const auto& link : links_) {
        check_state_kept(link->before, plugin_state(link->statics));
        if (frames_written > 0 && *link->statics.current_frame != frames_written - 1) {
            throw std::logic_error("the plug-in's current frame is not the last one saved");
        }
    }
}

int PluginChain::most_at_once() const
{
    int most = 0;
    for (const auto& link : links_) {
        most = std::max(most, link->lanes->most_at_once());
    }
    return most;
}

std::vector<int> PluginChain::frames_changed_by_table() const
{
    std::vector<int> counts;
    if (links_.size() > 1) {
        for (const auto& link : links_) {
            counts.push_back(link->changed.load());
        }
    }
    return counts;
}

} // namespace tools
