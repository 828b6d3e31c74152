// What vlptv edit keeps while the user works: the region table, which frames are keyframes,
// the flags of the last tracking with their reasons, the history for undo and redo, and a
// version number that every change raises, so that a page that has not seen the latest state
// can be told so instead of being merged silently.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tools/tables/table.h"

namespace tools::edit {

// One frame as the editor holds it.
struct FrameState {
    REGION entry{};
    bool keyframe = false;
    std::string flag; // why the last tracking flagged it; empty when it did not
};

// A frame the tracker wrote, and the flags over the stretch it tracked.
struct TrackedStretch {
    int first = 0, last = 0;
    std::vector<std::pair<int, REGION>> entries; // frames inside first..last, no keyframe
    std::vector<std::string> flags;              // one per frame first..last
};

class EditState {
  public:
    // frames: the video's frame count, at most REGION_TABLE_SIZE.
    EditState(Table table, int frames);

    int frames() const { return frames_; }
    long long version() const { return version_; }
    bool unsaved() const { return state_id_ != saved_id_; }
    const Table& table() const { return table_; }
    bool keyframe(int n) const { return keyframes_[static_cast<size_t>(n)] != 0; }
    const std::string& flag(int n) const { return flags_[static_cast<size_t>(n)]; }
    std::vector<int> keyframes() const;
    bool can_undo() const { return done_ > 0; }
    bool can_redo() const { return done_ < history_.size(); }
    // The frames the last change, undo or redo wrote.
    const std::vector<int>& touched() const { return touched_; }

    // Changes by the user: each writes one frame, makes it a keyframe and drops its flag (the
    // user has looked at it). n must lie in 0..frames() - 1.
    void set_entry(int n, const REGION& entry);
    void clear_entry(int n);     // a zero entry: nothing masked there
    void toggle_keyframe(int n); // the entry stays as it is
    // A tracking's outcome: the entries of the frames it reached, and its flags over the
    // stretch (replacing earlier ones there). Keyframes are never written: an entry for a
    // frame that is a keyframe now is left out.
    void apply_tracking(const TrackedStretch& stretch);
    // False when there is nothing to undo or redo.
    bool undo();
    bool redo();
    // The state now is the one on disk.
    void mark_saved() { saved_id_ = state_id_; }
    // Keyframes and flags kept from an earlier session: part of the state as loaded, not a
    // change. Frames outside the video are left out.
    void restore(const std::vector<int>& keyframes,
                 const std::vector<std::pair<int, std::string>>& flags);

    // The most changes kept for undo.
    static constexpr size_t history_limit = 1000;

  private:
    FrameState frame_state(int n) const;
    void put(int n, const FrameState& s);
    void commit(std::vector<std::pair<int, FrameState>> after);

    struct Step {
        std::vector<std::pair<int, FrameState>> before, after;
        long long id_before = 0, id_after = 0;
    };

    int frames_;
    Table table_;
    std::vector<char> keyframes_;
    std::vector<std::string> flags_;
    std::deque<Step> history_;
    std::vector<int> touched_;
    size_t done_ = 0; // steps of history_ in effect
    long long version_ = 1;
    long long state_id_ = 0, saved_id_ = 0, next_id_ = 1;
};

} // namespace tools::edit
