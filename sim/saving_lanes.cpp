#include "sim/saving_lanes.h"

#include <algorithm>
#include <cstring>

#include "sim/pixel_buffer.h"

namespace sim {
namespace {

// The window refresh gets only fp, the lanes' own filter record: it finds the lanes here. Saves
// in lanes may run side by side, each on a plug-in of its own (copies of it, sim/plugin_copy.h),
// never two on one plug-in.
std::mutex active_mutex;
std::vector<SavingLanes*> active_lanes;

} // namespace

// A frame in flight: its processing record, buffers and frame number. editp points here.
struct SavingLanes::Lane {
    SavingLanes* owner = nullptr;
    PixelBuffer edit, temp;
    FILTER_PROC_INFO info{};
    int frame = 0;
    bool has_turn = false; // the frame's call is still in its ordered part
};

SavingLanes::SavingLanes(Host& host, int write_check, int auto_write_check)
    : host_(host), was_saving_(host.saving_), was_at_(host.frame_)
{
    if (host.check(write_check) != 0 || host.check(auto_write_check) != 0) {
        throw std::logic_error("saving in lanes with \"write\" or \"auto-write\" on");
    }
    {
        const std::lock_guard<std::mutex> lock(active_mutex);
        for (const SavingLanes* other : active_lanes) {
            if (other->host_.filter_.func_proc == host.filter_.func_proc) {
                throw std::logic_error("another save in lanes is running on this plug-in");
            }
        }
        active_lanes.push_back(this);
    }
    // The host's services, with those that name the frame answered by the lane.
    services_ = host.exfunc_;
    services_.is_saving = is_saving;
    services_.get_frame = get_frame;
    services_.get_frame_n = get_frame_n;
    services_.set_frame = set_frame;
    services_.filter_window_update = filter_window_update;
    filter_ = host.filter_;
    filter_.exfunc = &services_;
    host.saving_ = true;
}

SavingLanes::~SavingLanes()
{
    host_.saving_ = was_saving_;
    host_.frame_ = was_at_;
    const std::lock_guard<std::mutex> lock(active_mutex);
    std::erase(active_lanes, this);
}

SavingLanes::Lane& SavingLanes::take_lane()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            Lane* lane = free_.back();
            free_.pop_back();
            return *lane;
        }
    }
    auto lane = std::make_unique<Lane>();
    const size_t pixels = static_cast<size_t>(host_.max_w_) * host_.max_h_;
    lane->owner = this;
    lane->edit = PixelBuffer(pixels);
    lane->temp = PixelBuffer(pixels);
    lane->info = host_.info_;
    lane->info.ycp_edit = lane->edit.data();
    lane->info.ycp_temp = lane->temp.data();
    lane->info.editp = lane.get();
    const std::lock_guard<std::mutex> lock(mutex_);
    lanes_.push_back(std::move(lane));
    return *lanes_.back();
}

void SavingLanes::give_back(Lane& lane)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(&lane);
}

// Waits until frame f may start its call, then takes the host's current frame to f as a save
// one frame after another would.
void SavingLanes::wait_for_turn(int f)
{
    std::unique_lock<std::mutex> lock(mutex_);
    turn_changed_.wait(lock, [&] { return abandoned_ || turn_ == f; });
    if (abandoned_) {
        throw SaveAbandoned();
    }
    host_.frame_ = f;
    host_.proc_calls_++;
    inside_++;
    most_inside_ = std::max(most_inside_, inside_);
}

// The next frame may start its call.
void SavingLanes::pass_turn(Lane& lane)
{
    if (!lane.has_turn) {
        return;
    }
    lane.has_turn = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        turn_ = lane.frame + 1;
    }
    turn_changed_.notify_all();
}

void SavingLanes::process(int f, const std::function<void(PIXEL_YC*, int)>& fill,
                          const std::function<void(const PIXEL_YC*, int)>& take)
{
    Lane& lane = take_lane();
    try {
        fill(lane.edit.data(), host_.max_w_);
        wait_for_turn(f);
        lane.frame = f;
        lane.has_turn = true;
        lane.info.frame = f;
        lane.info.frame_n = host_.reported_frame_count();
        filter_.func_proc(&filter_, &lane.info);
        pass_turn(lane);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            inside_--;
        }
        take(lane.edit.data(), host_.max_w_);
    } catch (const SaveAbandoned&) {
        give_back(lane);
        throw;
    } catch (...) {
        abandon();
        give_back(lane);
        throw;
    }
    give_back(lane);
}

void SavingLanes::abandon()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
    }
    turn_changed_.notify_all();
}

int SavingLanes::most_at_once() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return most_inside_;
}

// The plug-in asks this first after its recording and refresh: the next frame may start.
BOOL SavingLanes::is_saving(void* editp)
{
    Lane& lane = *static_cast<Lane*>(editp);
    lane.owner->pass_turn(lane);
    return 1;
}

int SavingLanes::get_frame(void* editp) { return static_cast<Lane*>(editp)->frame; }

int SavingLanes::get_frame_n(void* editp)
{
    return static_cast<Lane*>(editp)->owner->host_.reported_frame_count();
}

// Only the settings window's keys move the host; while saving it stays on the frame.
int SavingLanes::set_frame(void* editp, int) { return static_cast<Lane*>(editp)->frame; }

BOOL SavingLanes::filter_window_update(void* fp)
{
    SavingLanes* owner = nullptr;
    {
        const std::lock_guard<std::mutex> lock(active_mutex);
        for (SavingLanes* lanes : active_lanes) {
            if (&lanes->filter_ == fp) {
                owner = lanes;
            }
        }
    }
    if (owner == nullptr) {
        return 0;
    }
    owner->host_.window_updates_++;
    return 1;
}

} // namespace sim
