// Saving with several frames in the plug-in at once.
//
// While the host saves, a processing call of this plug-in touches shared state only at its
// start: the frame-count guard, the recording (which writes current_frame and previous_frame,
// and with "write" and "auto-write" off only reads the table) and the window refresh, all
// before the call first asks is_saving. From there on it reads the current entry and changes
// the frame's own image buffers. So the host gives every frame in flight a lane of its own (a
// processing record with its own image and scratch buffers, and its own frame number behind
// get_frame), and lets the frames through that start one at a time, in frame order: frame f
// begins its call once frame f - 1 has asked is_saving, or returned. The plug-in's state goes
// through exactly the values a save one frame after another gives it; only the effects, which
// read the entry and write the lane's buffers, overlap.
//
// This holds only while nothing writes the table: "write" and "auto-write" must be off (the
// recording would otherwise store the controls into the entries), which the constructor checks.
// The frames a caller hands over must be 0, 1, 2, ... each exactly once (from any threads).
// Saves in lanes may run side by side on hosts that drive different plug-ins (copies of it,
// sim/plugin_copy.h), never two on one plug-in.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "sim/host_sim.h"

namespace sim {

// Thrown by process() once the save was abandoned.
struct SaveAbandoned : std::runtime_error {
    SaveAbandoned() : std::runtime_error("the save was abandoned") {}
};

class SavingLanes {
  public:
    // Saving on host, which must be active, with its checks "write" (index write_check) and
    // "auto-write" (auto_write_check) off, and no other save in lanes on its plug-in:
    // std::logic_error otherwise. The host is saving, and
    // its current frame follows the frames processed, until the lanes are destroyed.
    SavingLanes(Host& host, int write_check, int auto_write_check);
    ~SavingLanes();
    SavingLanes(const SavingLanes&) = delete;
    SavingLanes& operator=(const SavingLanes&) = delete;

    // Saves frame f in a free lane: fill(buffer, stride) puts the frame's pixels into the
    // lane's image buffer (max_w x max_h, rows stride pixels apart; what fill leaves out holds
    // whatever an earlier frame left there), the plug-in processes it, and take(buffer, stride)
    // reads the saved picture. Safe from several threads at once; fill and take run outside
    // the ordered part. A failure of fill or take abandons the save and is rethrown.
    void process(int f, const std::function<void(PIXEL_YC*, int)>& fill,
                 const std::function<void(const PIXEL_YC*, int)>& take);
    // Wakes every frame waiting for its turn, and refuses those to come: they throw
    // SaveAbandoned.
    void abandon();
    // The most frames that were inside the plug-in's processing call at once.
    int most_at_once() const;

  private:
    struct Lane;
    static BOOL is_saving(void* editp);
    static int get_frame(void* editp);
    static int get_frame_n(void* editp);
    static int set_frame(void* editp, int n);
    static BOOL filter_window_update(void* fp);

    Lane& take_lane();
    void give_back(Lane& lane);
    void wait_for_turn(int f);
    void pass_turn(Lane& lane);

    Host& host_;
    EXFUNC services_{};
    FILTER filter_{};
    bool was_saving_;
    int was_at_;

    mutable std::mutex mutex_;
    std::condition_variable turn_changed_;
    int turn_ = 0; // the frame whose call may start
    bool abandoned_ = false;
    int inside_ = 0, most_inside_ = 0;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<Lane*> free_;
};

} // namespace sim
