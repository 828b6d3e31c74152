// A headless host: it owns a video, the control arrays, the service table and the file dialogs,
// and drives the plug-in through its descriptor the way the editor does.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"
#include "sim/pixel_buffer.h"

namespace sim {

// The longest path the plug-in's file dialogs take (their buffers hold it and a terminator);
// a longer answer cancels the dialog.
inline constexpr size_t dialog_path_limit = 255;

using Image = std::vector<PIXEL_YC>;

struct Video {
    Video() = default;
    Video(int w, int h, std::vector<Image> f = {}) : width(w), height(h), frames(std::move(f)) {}

    int width = 0;
    int height = 0;
    std::vector<Image> frames; // width * height pixels each, row by row
    // A video read as it plays (a decoder), used instead of frames when set: count frames, and
    // read(f, buffer, stride) writes frame f's pixels into the host's buffer, rows stride
    // pixels apart. Saving reads them in order.
    int count = 0;
    std::function<void(int, PIXEL_YC*, int)> read;

    int frame_count() const { return read ? count : static_cast<int>(frames.size()); }
};

class Host {
  public:
    // max_w and max_h give the host's buffer, which may be larger than the image; 0 takes the
    // image size.
    Host(FILTER_DLL* descriptor, Video video, int max_w = 0, int max_h = 0);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The user's controls.
    int track(int index) const { return tracks_[index]; }
    int check(int index) const { return checks_[index]; }
    void drag_track(int index, int value) { tracks_[index] = value; }
    void click_check(int index) { checks_[index] = checks_[index] ? 0 : 1; }
    void set_check(int index, int value) { checks_[index] = value; }

    // The timeline. show() copies the current frame into the working image and lets the
    // plug-in process it; the result stays in edit_image().
    int frame() const { return frame_; }
    void go_to(int frame);
    // Moves to a frame without processing it yet (the next show() does).
    void seek(int frame);
    void show();
    // Called just before every processing call (the frame already in the buffer) and just
    // after it (the buffer as the plug-in left it).
    void on_processing(std::function<void(const Host&)> observer) { before_ = std::move(observer); }
    void on_processed(std::function<void(const Host&)> observer)
    {
        observer_ = std::move(observer);
    }
    // The frame number get_frame gives now.
    int reported_frame() const { return reported_frame_.value_or(frame_); }
    // The frame count the host reports (defaults to the video's).
    void set_reported_frame_count(std::optional<int> n) { reported_frame_count_ = n; }
    int reported_frame_count() const;
    // The frame number get_frame reports (defaults to the current frame).
    void set_reported_frame(std::optional<int> n) { reported_frame_ = n; }

    // Keys and commands of the settings window. A nonzero answer redraws the current frame.
    BOOL send(UINT message, WPARAM wparam = 0);
    BOOL key_down(int vk) { return send(WM_KEYDOWN, vk); }
    BOOL key_up(int vk) { return send(WM_KEYUP, vk); }
    // The next file dialog answers with this path, or is cancelled when nullopt.
    void queue_dialog(std::optional<std::string> path) { dialogs_.push_back(std::move(path)); }
    BOOL import_regions() { return send(WM_FILTER_IMPORT); }
    BOOL export_regions() { return send(WM_FILTER_EXPORT); }

    // Saving: every frame in order with is_saving on; the masked images (w * h each), all
    // kept, or handed one at a time to each(frame, image).
    std::vector<Image> save();
    void save(const std::function<void(int, const Image&)>& each);
    // The same, handing over each saved picture where it lies in the host's buffer (w x h
    // pixels, rows stride pixels apart), valid during the call.
    void save_in_place(const std::function<void(int, const PIXEL_YC*, int stride)>& each);
    void set_saving(bool saving) { saving_ = saving; }

    // What the host sees.
    // max_w * max_h pixels; memory is taken only where the host or the plug-in wrote.
    std::span<const PIXEL_YC> edit_buffer() const { return edit_.pixels(); }
    Image edit_image() const; // the w * h image out of the buffer
    FILTER& filter() { return filter_; }
    FILTER_PROC_INFO& proc_info() { return info_; }
    const FILTER_PROC_INFO& proc_info() const { return info_; }
    int window_updates() const { return window_updates_; }
    int proc_calls() const { return proc_calls_; }
    std::vector<int> set_frame_requests() const { return set_frame_requests_; }
    size_t pending_dialogs() const { return dialogs_.size(); }
    // Dialogs that opened with no answer queued (they were cancelled).
    int unanswered_dialogs() const { return unanswered_dialogs_; }
    // The filter and default name the plug-in passed to the last dialog.
    const std::string& dialog_filter() const { return dialog_filter_; }
    const std::string& dialog_default() const { return dialog_default_; }

  private:
    friend class SavingLanes;
    static BOOL is_saving(void* editp);
    static int get_frame(void* editp);
    static int get_frame_n(void* editp);
    static int set_frame(void* editp, int n);
    static BOOL filter_window_update(void* fp);
    static BOOL rgb2yc(PIXEL_YC* ycp, PIXEL* pixelp, int count);
    static BOOL yc2rgb(PIXEL* pixelp, PIXEL_YC* ycp, int count);
    static BOOL dlg_get_load_name(char* name, char* filter, char* def);
    static BOOL dlg_get_save_name(char* name, char* filter, char* def);
    BOOL answer_dialog(char* name, const char* filter, const char* def);

    Video video_;
    int max_w_;
    int max_h_;
    int frame_ = 0;
    bool saving_ = false;
    std::optional<int> reported_frame_count_;
    std::optional<int> reported_frame_;
    std::vector<int> tracks_;
    std::vector<int> checks_;
    PixelBuffer edit_;
    PixelBuffer temp_;
    EXFUNC exfunc_{};
    FILTER filter_{};
    FILTER_PROC_INFO info_{};
    std::deque<std::optional<std::string>> dialogs_;
    int unanswered_dialogs_ = 0;
    std::string dialog_filter_;
    std::string dialog_default_;
    int window_updates_ = 0;
    int proc_calls_ = 0;
    std::vector<int> set_frame_requests_;
    std::function<void(const Host&)> before_;
    std::function<void(const Host&)> observer_;
};

} // namespace sim
