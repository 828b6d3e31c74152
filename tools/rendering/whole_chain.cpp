/*
 * Masks whole frames for render --whole: process fills a per-thread picture-sized buffer from the
 * frame, runs mask_whole for each table's entry in turn, then hands the picture back through the
 * frame's take. With more than one table, it copies each entry's box before masking and compares
 * it afterwards, counting in changed_ the frames each table actually changed. inside_ and
 * most_inside_ record how many frames are inside process at once. The constructor installs the
 * colour services in filter_ and records the plug-in state that check_kept later compares. abandon
 * makes every later process call throw.
 */
#include "tools/rendering/whole_chain.h"

#include <algorithm>
#include <cstring>

#include "sim/colour.h"
#include "sim/pixel_buffer.h"
#include "sim/saving_lanes.h"
#include "tools/rendering/whole_mask.h"

namespace tools {
namespace {

// Converts count pixels one at a time and returns 1 as success; the effects reach it through
// filter_.exfunc.
BOOL rgb2yc(PIXEL_YC* ycp, PIXEL* pixelp, int count)
{
    for (int i = 0; i < count; i++) {
        ycp[i] = sim::rgb_to_yc(pixelp[i]);
    }
    return 1;
}

BOOL yc2rgb(PIXEL* pixelp, PIXEL_YC* ycp, int count)
{
    for (int i = 0; i < count; i++) {
        pixelp[i] = sim::yc_to_rgb(ycp[i]);
    }
    return 1;
}

// A worker's picture-sized buffer (backed by memory only where frames wrote) and scratch.
struct Worker {
    sim::PixelBuffer picture;
    WholeScratch scratch;
    std::vector<PIXEL_YC> before; // a table's box before it masked, with several tables
};

// One Worker per thread, so frames running side by side never share a buffer; the picture is
// rebuilt only when width * height differs from its size (1920 x 1080 needs 2,073,600 pixels), so
// later frames of the same size reuse it without clearing.
Worker& worker(int width, int height)
{
    thread_local Worker w;
    const size_t pixels = static_cast<size_t>(width) * height;
    if (w.picture.size() != pixels) {
        w.picture = sim::PixelBuffer(pixels);
    }
    return w;
}

// Packs the box's rows into out, box.width() pixels per row, for same_box to compare against after
// masking.
void copy_box(const PIXEL_YC* picture, int stride, const Box& box, std::vector<PIXEL_YC>& out)
{
    out.resize(static_cast<size_t>(box.width()) * box.height());
    for (int y = box.y0; y < box.y1; y++) {
        std::memcpy(out.data() + static_cast<size_t>(y - box.y0) * box.width(),
                    picture + static_cast<ptrdiff_t>(y) * stride + box.x0,
                    static_cast<size_t>(box.width()) * sizeof(PIXEL_YC));
    }
}

// Compares row by row and stops at the first row that differs.
bool same_box(const PIXEL_YC* picture, int stride, const Box& box,
              const std::vector<PIXEL_YC>& before)
{
    for (int y = box.y0; y < box.y1; y++) {
        if (std::memcmp(before.data() + static_cast<size_t>(y - box.y0) * box.width(),
                        picture + static_cast<ptrdiff_t>(y) * stride + box.x0,
                        static_cast<size_t>(box.width()) * sizeof(PIXEL_YC)) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

WholeChain::WholeChain(int width, int height, size_t tables)
    : width_(width), height_(height), changed_(tables)
{
    services_.rgb2yc = rgb2yc;
    services_.yc2rgb = yc2rgb;
    filter_.exfunc = &services_;
    // The blur's code path is worked out before frames run side by side.
    settle_plugin_state();
    before_ = plugin_state();
}

WholeChain::~WholeChain() = default;

void WholeChain::process(ChainFrame& frame)
{
    if (abandoned_) {
        throw sim::SaveAbandoned();
    }
    // Counted while the frame is inside, whatever fill or take throws.
    struct Inside {
        std::atomic<int>& n;
        ~Inside() { n--; }
    } inside{inside_};
    // The increment's result is this frame's own count; reading inside_ again could see other
    // threads' changes.
    const int now = ++inside_;
    // Raises most_inside_ to now unless it already holds at least now; a failed
    // compare_exchange_weak reloads most, so the loop ends once most >= now or the store succeeds.
    for (int most = most_inside_; now > most && !most_inside_.compare_exchange_weak(most, now);) {
    }
    Worker& w = worker(width_, height_);
    PIXEL_YC* picture = w.picture.data();
    frame.fill(picture, width_);
    // entries and boxes share the index k, which is also the table's index in changed_.
    for (size_t k = 0; k < frame.entries.size(); k++) {
        const Box& own = frame.boxes[k];
        if (own.empty()) {
            continue;
        }
        // With a single table nothing is counted, so the copy and comparison are skipped.
        const bool count = changed_.size() > 1;
        if (count) {
            copy_box(picture, width_, own, w.before);
        }
        // The filter record the effects are handed: only its services are read.
        FILTER fp = filter_;
        // The buffer is exactly width_ pixels wide, so stride and width are the same value.
        mask_whole(&fp, frame.entries[k], picture, width_, width_, height_, w.scratch);
        if (count && !same_box(picture, width_, own, w.before)) {
            changed_[k]++;
        }
    }
    // Taken only after every table has masked, so each table works on the previous tables' result.
    frame.take(picture, width_);
}

void WholeChain::abandon() { abandoned_ = true; }

// The frame count is ignored; only the plug-in state before and after is compared.
void WholeChain::check_kept(int) const { check_state_kept(before_, plugin_state()); }

int WholeChain::most_at_once() const { return most_inside_.load(); }

// Empty with one table or none, since changed_ is only updated when there are several.
std::vector<int> WholeChain::frames_changed_by_table() const
{
    std::vector<int> counts;
    if (changed_.size() > 1) {
        for (const std::atomic<int>& c : changed_) {
            counts.push_back(c.load());
        }
    }
    return counts;
}

} // namespace tools
