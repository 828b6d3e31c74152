/*
 * Keeps the editor's working state and its undo history. Every change goes through commit, which
 * records the old and new states of the frames it writes as one Step, drops any redo steps and
 * gives the state a fresh id. Undo and redo put the recorded states back and take the step's ids,
 * so unsaved() compares the current id with the saved one. version rises on every commit, undo and
 * redo, while restore touches none of history, ids or version.
 */
#include "tools/edit/state.h"

#include <algorithm>
#include <stdexcept>

namespace tools::edit {

// frames_ is declared before keyframes_ and flags_, so the clamped count is set when they are
// sized from it. The table is padded with zero entries, or cut, to REGION_TABLE_SIZE whatever the
// frame count.
EditState::EditState(Table table, int frames)
    : frames_(std::clamp(frames, 0, REGION_TABLE_SIZE)), table_(std::move(table)),
      keyframes_(static_cast<size_t>(frames_), 0), flags_(static_cast<size_t>(frames_))
{
    table_.resize(REGION_TABLE_SIZE, REGION{});
}

std::vector<int> EditState::keyframes() const
{
    std::vector<int> list;
    for (int n = 0; n < frames_; n++) {
        if (keyframe(n)) {
            list.push_back(n);
        }
    }
    return list;
}

FrameState EditState::frame_state(int n) const
{
    return FrameState{table_[static_cast<size_t>(n)], keyframe(n), flag(n)};
}

void EditState::put(int n, const FrameState& s)
{
    table_[static_cast<size_t>(n)] = s.entry;
    keyframes_[static_cast<size_t>(n)] = s.keyframe ? 1 : 0;
    flags_[static_cast<size_t>(n)] = s.flag;
}

// Applies the frames' new states as one step of the history.
void EditState::commit(std::vector<std::pair<int, FrameState>> after)
{
    Step step;
    for (const auto& [n, s] : after) {
        // Every frame is checked before any is written, so an out-of-range frame throws with the
        // state unchanged.
        if (n < 0 || n >= frames_) {
            throw std::out_of_range("frame " + std::to_string(n) + " is outside the video");
        }
        step.before.emplace_back(n, frame_state(n));
    }
    touched_.clear();
    for (const auto& [n, s] : after) {
        put(n, s);
        touched_.push_back(n);
    }
    step.after = std::move(after);
    step.id_before = state_id_;
    // Ids are never reused: saved at id 3, an undo goes to the step's id_before and unsaved() is
    // true, a redo makes it false again, but a new change after the undo gets a fresh id.
    step.id_after = state_id_ = next_id_++;
    // Drops the undone steps, so redo is lost once a new change is made.
    history_.resize(done_);
    history_.push_back(std::move(step));
    if (history_.size() > history_limit) {
        history_.pop_front();
    }
    done_ = history_.size();
    version_++;
}

void EditState::set_entry(int n, const REGION& entry)
{
    commit({{n, FrameState{entry, true, ""}}});
}

void EditState::clear_entry(int n) { commit({{n, FrameState{REGION{}, true, ""}}}); }

void EditState::toggle_keyframe(int n)
{
    // Checked here as well as in commit because frame_state reads the vectors without bounds
    // checks.
    if (n < 0 || n >= frames_) {
        throw std::out_of_range("frame " + std::to_string(n) + " is outside the video");
    }
    FrameState s = frame_state(n);
    s.keyframe = !s.keyframe;
    s.flag.clear();
    commit({{n, s}});
}

void EditState::apply_tracking(const TrackedStretch& stretch)
{
    const int first = std::max(0, stretch.first), last = std::min(frames_ - 1, stretch.last);
    std::vector<FrameState> result;
    for (int n = first; n <= last; n++) {
        FrameState s = frame_state(n);
        const size_t i = static_cast<size_t>(n - stretch.first);
        // Flags are indexed from stretch.first, not the clamped first. For a stretch 10..12 with
        // 11 a keyframe, frames 10 and 12 take their flags while 11 loses its flag and keeps its
        // entry.
        s.flag = i < stretch.flags.size() && !s.keyframe ? stretch.flags[i] : "";
        result.push_back(s);
    }
    for (const auto& [n, entry] : stretch.entries) {
        if (n >= first && n <= last && !keyframe(n)) {
            result[static_cast<size_t>(n - first)].entry = entry;
        }
    }
    std::vector<std::pair<int, FrameState>> after;
    for (int n = first; n <= last; n++) {
        after.emplace_back(n, std::move(result[static_cast<size_t>(n - first)]));
    }
    // The whole stretch is one step, so a single undo takes back the tracking.
    commit(std::move(after));
}

bool EditState::undo()
{
    if (done_ == 0) {
        return false;
    }
    const Step& step = history_[--done_];
    touched_.clear();
    for (const auto& [n, s] : step.before) {
        put(n, s);
        touched_.push_back(n);
    }
    state_id_ = step.id_before;
    version_++;
    return true;
}

bool EditState::redo()
{
    if (done_ >= history_.size()) {
        return false;
    }
    const Step& step = history_[done_++];
    touched_.clear();
    for (const auto& [n, s] : step.after) {
        put(n, s);
        touched_.push_back(n);
    }
    state_id_ = step.id_after;
    version_++;
    return true;
}

void EditState::restore(const std::vector<int>& keyframes,
                        const std::vector<std::pair<int, std::string>>& flags)
{
    for (const int n : keyframes) {
        if (n >= 0 && n < frames_) {
            // Restoring only sets keyframe marks; it never clears one.
            keyframes_[static_cast<size_t>(n)] = 1;
        }
    }
    for (const auto& [n, text] : flags) {
        if (n >= 0 && n < frames_) {
            flags_[static_cast<size_t>(n)] = text;
        }
    }
}

} // namespace tools::edit
