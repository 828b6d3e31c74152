#include "sim/host_sim.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "sim/colour.h"
#include "window/window.h"

namespace sim {
namespace {

// The dialogs and the window refresh get no editp, so the services find their host here: the
// window refresh by its filter record, the dialogs in the host made last (the one the user works
// in). Several hosts are active at once only on plug-ins of their own (copies of it,
// sim/plugin_copy.h), like several editors each with the plug-in loaded. Hosts are made,
// ended and called on several threads at once (a render's saving lanes, one per table), so
// the list is read and changed only under its lock.
std::mutex hosts_mutex;
std::vector<Host*> active_hosts;

Host& host_of(void* editp) { return *static_cast<Host*>(editp); }

// Pixels are blanked and images made blank a block at a time: a fill of the 6-byte PIXEL_YC
// goes pixel by pixel, which under AddressSanitizer is one checked copy per pixel (most of a
// fuzzer's time).
void blank(PIXEL_YC* pixels, size_t n)
{
    if (n > 0) {
        std::memset(pixels, 0, n * sizeof(PIXEL_YC));
    }
}

} // namespace

Host::Host(FILTER_DLL* descriptor, Video video, int max_w, int max_h)
    : video_(std::move(video)), max_w_(max_w ? max_w : video_.width),
      max_h_(max_h ? max_h : video_.height)
{
    if (max_w_ < video_.width || max_h_ < video_.height) {
        throw std::invalid_argument("the buffer is smaller than the image");
    }

    tracks_.assign(descriptor->track_default, descriptor->track_default + descriptor->track_n);
    checks_.assign(descriptor->check_default, descriptor->check_default + descriptor->check_n);
    edit_ = PixelBuffer(static_cast<size_t>(max_w_) * max_h_);
    temp_ = PixelBuffer(edit_.size());

    exfunc_.is_saving = is_saving;
    exfunc_.get_frame = get_frame;
    exfunc_.get_frame_n = get_frame_n;
    exfunc_.set_frame = set_frame;
    exfunc_.filter_window_update = filter_window_update;
    exfunc_.rgb2yc = rgb2yc;
    exfunc_.yc2rgb = yc2rgb;
    exfunc_.dlg_get_load_name = dlg_get_load_name;
    exfunc_.dlg_get_save_name = dlg_get_save_name;

    std::memcpy(&filter_, descriptor, sizeof filter_);
    filter_.track = tracks_.data();
    filter_.check = checks_.data();
    filter_.exfunc = &exfunc_;

    info_.ycp_edit = edit_.data();
    info_.ycp_temp = temp_.data();
    info_.w = video_.width;
    info_.h = video_.height;
    info_.max_w = max_w_;
    info_.max_h = max_h_;
    info_.org_w = video_.width;
    info_.org_h = video_.height;
    info_.editp = this;

    // Last, so that a host that fails to be made is never on the list.
    const std::lock_guard<std::mutex> lock(hosts_mutex);
    for (const Host* other : active_hosts) {
        if (other->filter_.func_proc == descriptor->func_proc) {
            throw std::logic_error("another host is active");
        }
    }
    active_hosts.push_back(this);
}

Host::~Host()
{
    const std::lock_guard<std::mutex> lock(hosts_mutex);
    std::erase(active_hosts, this);
}

int Host::reported_frame_count() const
{
    return reported_frame_count_.value_or(video_.frame_count());
}

void Host::go_to(int frame)
{
    seek(frame);
    show();
}

void Host::seek(int frame) { frame_ = std::clamp(frame, 0, std::max(0, video_.frame_count() - 1)); }

void Host::show()
{
    const int w = video_.width, h = video_.height;
    if (video_.frame_count() == 0) {
        blank(edit_.data(), edit_.size());
    } else {
        if (video_.read) {
            video_.read(frame_, edit_.data(), max_w_);
        } else {
            const Image& source = video_.frames.at(frame_);
            for (int y = 0; y < h; y++) {
                std::copy_n(source.begin() + static_cast<ptrdiff_t>(y) * w, w,
                            edit_.data() + static_cast<ptrdiff_t>(y) * max_w_);
            }
        }
        // The buffer beyond the image is blank, whatever the last call left there.
        if (max_w_ > w) {
            for (int y = 0; y < h; y++) {
                blank(edit_.data() + static_cast<ptrdiff_t>(y) * max_w_ + w,
                      static_cast<size_t>(max_w_ - w));
            }
        }
        blank(edit_.data() + static_cast<ptrdiff_t>(h) * max_w_,
              edit_.size() - static_cast<size_t>(h) * max_w_);
    }
    info_.frame = frame_;
    info_.frame_n = reported_frame_count();
    proc_calls_++;
    if (before_) {
        before_(*this);
    }
    filter_.func_proc(&filter_, &info_);
    if (observer_) {
        observer_(*this);
    }
}

Image Host::edit_image() const
{
    Image image(static_cast<size_t>(video_.width) * video_.height);
    for (int y = 0; y < video_.height; y++) {
        std::copy_n(edit_.data() + static_cast<ptrdiff_t>(y) * max_w_, video_.width,
                    image.begin() + static_cast<ptrdiff_t>(y) * video_.width);
    }
    return image;
}

BOOL Host::send(UINT message, WPARAM wparam)
{
    const BOOL redraw = filter_.func_WndProc(nullptr, message, wparam, 0, this, &filter_);
    if (redraw) {
        show();
    }
    return redraw;
}

std::vector<Image> Host::save()
{
    std::vector<Image> result;
    save([&](int, const Image& image) { result.push_back(image); });
    return result;
}

void Host::save(const std::function<void(int, const Image&)>& each)
{
    save_in_place([&](int f, const PIXEL_YC*, int) { each(f, edit_image()); });
}

void Host::save_in_place(const std::function<void(int, const PIXEL_YC*, int)>& each)
{
    const bool was_saving = saving_;
    const int was_at = frame_;
    saving_ = true;
    for (int f = 0; f < video_.frame_count(); f++) {
        frame_ = f;
        show();
        each(f, edit_.data(), max_w_);
    }
    saving_ = was_saving;
    frame_ = was_at;
}

BOOL Host::is_saving(void* editp) { return host_of(editp).saving_ ? 1 : 0; }

int Host::get_frame(void* editp) { return host_of(editp).reported_frame(); }

int Host::get_frame_n(void* editp) { return host_of(editp).reported_frame_count(); }

// Like the editor, the host stays within the video and answers with the frame it went to.
int Host::set_frame(void* editp, int n)
{
    Host& host = host_of(editp);
    host.set_frame_requests_.push_back(n);
    const int last = std::max(0, host.video_.frame_count() - 1);
    host.frame_ = std::clamp(n, 0, last);
    return host.frame_;
}

BOOL Host::filter_window_update(void* fp)
{
    const std::lock_guard<std::mutex> lock(hosts_mutex);
    for (Host* host : active_hosts) {
        if (&host->filter_ == fp) {
            host->window_updates_++;
            return 1;
        }
    }
    return 0;
}

// Filters convert a pixel at a time (the inversion does), and a masked region repeats its
// pixels: a black fill is one colour, a mosaic cell one colour. Each thread keeps the last pixel
// it converted each way with its result, so a repeated pixel costs a comparison; the result is
// the conversion's whatever came before.
BOOL Host::rgb2yc(PIXEL_YC* ycp, PIXEL* pixelp, int count)
{
    thread_local PIXEL last_in{0, 0, 0};
    thread_local PIXEL_YC last_out = rgb_to_yc(PIXEL{0, 0, 0});
    for (int i = 0; i < count; i++) {
        const PIXEL p = pixelp[i];
        if (p.b != last_in.b || p.g != last_in.g || p.r != last_in.r) {
            last_in = p;
            last_out = rgb_to_yc(p);
        }
        ycp[i] = last_out;
    }
    return 1;
}

BOOL Host::yc2rgb(PIXEL* pixelp, PIXEL_YC* ycp, int count)
{
    thread_local PIXEL_YC last_in{0, 0, 0};
    thread_local PIXEL last_out = yc_to_rgb(PIXEL_YC{0, 0, 0});
    for (int i = 0; i < count; i++) {
        const PIXEL_YC p = ycp[i];
        if (p.y != last_in.y || p.cb != last_in.cb || p.cr != last_in.cr) {
            last_in = p;
            last_out = yc_to_rgb(p);
        }
        pixelp[i] = last_out;
    }
    return 1;
}

BOOL Host::answer_dialog(char* name, const char* filter, const char* def)
{
    dialog_filter_ = filter;
    dialog_default_ = def;
    if (dialogs_.empty()) {
        unanswered_dialogs_++;
        return 0;
    }
    std::optional<std::string> answer = std::move(dialogs_.front());
    dialogs_.pop_front();
    if (!answer || answer->size() > dialog_path_limit) {
        return 0;
    }
    std::memcpy(name, answer->c_str(), answer->size() + 1);
    return 1;
}

// The host made last answers; none (a call from outside any host) answers no.
BOOL Host::dlg_get_load_name(char* name, char* filter, char* def)
{
    const std::lock_guard<std::mutex> lock(hosts_mutex);
    return active_hosts.empty() ? 0 : active_hosts.back()->answer_dialog(name, filter, def);
}

BOOL Host::dlg_get_save_name(char* name, char* filter, char* def)
{
    const std::lock_guard<std::mutex> lock(hosts_mutex);
    return active_hosts.empty() ? 0 : active_hosts.back()->answer_dialog(name, filter, def);
}

} // namespace sim
