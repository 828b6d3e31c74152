#include "tools/rendering/frame_preview.h"

#include <unistd.h>

#include <cstring>

#include "sim/host_sim.h"
#include "sim/memory_file.h"
#include "sim/plugin.h"
#include "tools/common/failure.h"
#include "tools/rendering/session.h"

namespace tools {
namespace {

// The table as a file the host's import dialog can name, in memory only: nothing is written
// beside the user's files.
class TableFile {
  public:
    explicit TableFile(const std::string& bytes)
        : fd_(sim::memory_file("vlptv-preview", bytes.data(), bytes.size()))
    {
        if (fd_ < 0) {
            throw Failure("cannot hand the table to the plug-in: " +
                          std::string(std::strerror(errno)));
        }
    }
    ~TableFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

} // namespace

FramePreview::FramePreview(const AVFrame* first, int frames)
    : width_(first->width), height_(first->height), frames_(frames),
      format_(static_cast<AVPixelFormat>(first->format)),
      mapping_(mapping_for(format_, first->color_range, note_))
{
}

FramePtr FramePreview::frame(const Table& table, int n, const AVFrame* picture) const
{
    const int w = width_, h = height_;
    // Pictures that change size or format midway are scaled to the first one's, as render does.
    SwsPtr resizer, scaler;
    FramePtr resized;
    if (picture->width != w || picture->height != h || picture->format != format_) {
        resized = convert_picture(resizer, picture, format_, w, h, SWS_BICUBIC);
        if (!resized) {
            throw Failure("cannot convert the picture of frame " + std::to_string(n));
        }
        picture = resized.get();
    }
    FramePtr work;
    if (picture->format != mapping_.work) {
        work = convert_picture(scaler, picture, mapping_.work, w, h, SWS_BICUBIC);
        if (!work) {
            throw Failure("cannot convert the picture of frame " + std::to_string(n));
        }
        picture = work.get();
    }
    sim::Video video(w, h);
    video.count = frames_;
    video.read = [&](int, PIXEL_YC* buffer, int stride) {
        picture_to_host(mapping_, picture, buffer, stride);
    };
    std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
    sim::Host host(plugin->descriptor(), std::move(video));
    const TableFile file(encode_table(table));
    import_for_saving(host, file.path());
    // Saving frame n alone: the entry decides the picture, so the frames saved before it
    // change nothing of it.
    host.set_saving(true);
    host.seek(n);
    host.show();
    host.set_saving(false);

    FramePtr out = new_frame();
    out->width = w;
    out->height = h;
    host_to_picture(mapping_, host.edit_buffer().data(), w, out.get(), picture);
    out->color_range = picture->color_range;
    out->colorspace = picture->colorspace;
    out->color_primaries = picture->color_primaries;
    out->color_trc = picture->color_trc;
    return out;
}

} // namespace tools
