/*
 * Implements the session fixture and its helpers: SetUp makes a fresh temporary folder, open keeps
 * the clip and buffer size so reopen can load the plug-in again, and press, save and the dialog
 * helpers drive the host. Every buffer the plug-in leaves and every file an export writes are
 * folded into two FNV-1a digests, which TearDown prints on one line before it releases host and
 * plug-in and deletes the folder. Clips and region files are built here as plain bytes for the
 * tests to compare against.
 */
#include "tests/sessions/session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "sim/colour.h"

namespace session {

void Digest::add(const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) {
        // Each byte is XORed in, then multiplied by the 64-bit prime, wrapping modulo 2^64; the
        // order of add calls changes the result, and adding zero bytes leaves it unchanged.
        hash_ = (hash_ ^ p[i]) * 1099511628211ull;
    }
}

std::string Digest::hex() const
{
    char text[17];
    // %016llx pads with zeros, so every digest prints as exactly 16 characters, plus the
    // terminator in the 17-byte buffer.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
}

PIXEL_YC yc(Rgb c)
{
    // PIXEL is built in b, g, r order; clip's colours stay within 0..255, the gradient reaching at
    // most 254.
    return sim::rgb_to_yc(PIXEL{static_cast<unsigned char>(c.b), static_cast<unsigned char>(c.g),
                                static_cast<unsigned char>(c.r)});
}

sim::Video clip(int width, int height, int frames, Square square)
{
    sim::Video video{width, height, {}};
    for (int f = 0; f < frames; f++) {
        sim::Image image(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                // Half-open bounds: with x = 20, dx = 3 and side 16, frame 2 covers columns 26 to
                // 41; a square that leaves the image simply covers fewer pixels.
                const bool in_square = x >= square.x_at(f) && x < square.x_at(f) + square.side &&
                                       y >= square.y_at(f) && y < square.y_at(f) + square.side;
                // The background: red rises with x, green with y, blue alternates 40 and 100 in
                // 4x4 cells; at (5, 2), (1 + 0) % 2 = 1 gives blue 100.
                const Rgb colour = in_square ? Rgb{255, 140, 0}
                                             : Rgb{x * 255 / width, y * 255 / height,
                                                   40 + 60 * ((x / 4 + y / 4) % 2)};
                image[static_cast<size_t>(y) * width + x] = yc(colour);
            }
        }
        video.frames.push_back(std::move(image));
    }
    return video;
}

Rect rect_of(const REGION& e) { return {e.x, e.y, e.x + e.width, e.y + e.height}; }

std::vector<std::pair<int, int>> differences(const sim::Image& a, const sim::Image& b, int width)
{
    std::vector<std::pair<int, int>> result;
    // Only the common length is walked, so extra pixels in either image give no entry; index 200
    // at width 96 yields (8, 2).
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        if (!(a[i] == b[i])) {
            result.emplace_back(static_cast<int>(i) % width, static_cast<int>(i) / width);
        }
    }
    return result;
}

Bytes encode_table(const std::vector<REGION>& entries)
{
    // Zero-filled to the full file size: fewer entries leave zero entries behind, and more are cut
    // off at the end.
    Bytes file(REGION_FILE_BYTES, 0);
    // Every field is stored little-endian, as this x86 program holds it.
    std::memcpy(file.data(), entries.data(),
                std::min(file.size(), entries.size() * sizeof(REGION)));
    return file;
}

REGION entry_of(const Bytes& file, int frame)
{
    REGION e{};
    // Entry frame starts at frame * sizeof(REGION), so frame 2 starts at 2 * sizeof(REGION).
    std::memcpy(&e, file.data() + static_cast<size_t>(frame) * sizeof e, sizeof e);
    return e;
}

void Session::SetUp()
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    do {
        // create_directory returns false when the folder already exists, so a taken name is
        // retried with a new number.
        dir_ = base / ("vlptv-session-" + std::to_string(random() % 100000000));
    } while (!std::filesystem::create_directory(dir_));
}

void Session::TearDown()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // One line per session, the same from every build that behaves the same.
    std::printf("digest %s.%s frames %s (%d calls) files %s (%d)\n", test->test_suite_name(),
                test->name(), frames_.hex().c_str(), processed_, files_.hex().c_str(), written_);
    std::fflush(stdout);
    // The host goes before the plug-in whose descriptor it was built from.
    host_.reset();
    plugin_.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ignored);
}

sim::Host& Session::open(sim::Video video, int max_w, int max_h)
{
    video_ = std::move(video);
    max_w_ = max_w;
    max_h_ = max_h;
    return reopen();
}

sim::Host& Session::reopen()
{
    // The old host and plug-in are released before the new load; the digests and counters carry on
    // across reopen.
    host_.reset();
    plugin_.reset();
    plugin_ = open_plugin();
    host_ = std::make_unique<sim::Host>(plugin_->descriptor(), video_, max_w_, max_h_);
    // After each processing call the whole edit buffer is hashed, so the digest also covers buffer
    // space outside the picture.
    host_->on_processed([this](const sim::Host& h) {
        frames_.add(h.edit_buffer().data(), h.edit_buffer().size() * sizeof(PIXEL_YC));
        processed_++;
    });
    return *host_;
}

void Session::press(int vk, int times)
{
    for (int i = 0; i < times; i++) {
        host_->key_down(vk);
        host_->key_up(vk);
    }
}

void Session::shift_press(int vk, int times)
{
    host_->key_down(VK_SHIFT);
    press(vk, times);
    host_->key_up(VK_SHIFT);
}

std::vector<sim::Image> Session::save() { return host_->save(); }

void Session::export_to(const std::string& name)
{
    // The path is queued first so that the export's file dialog answers with it.
    host_->queue_dialog(file(name).string());
    EXPECT_EQ(host_->export_regions(), 0) << "an export asks for no redraw";
    // Only a file that exists afterwards is hashed and counted.
    if (std::filesystem::exists(file(name))) {
        const Bytes bytes = read(name);
        files_.add(bytes.data(), bytes.size());
        written_++;
    }
}

void Session::import_from(const std::string& name)
{
    host_->queue_dialog(file(name).string());
    EXPECT_EQ(host_->import_regions(), 0) << "an import asks for no redraw";
}

Bytes Session::table()
{
    // Goes through export_to, so the table also enters the file digest and written_ count; the
    // file is then removed.
    export_to("table.dat");
    Bytes bytes = read("table.dat");
    std::filesystem::remove(file("table.dat"));
    return bytes;
}

Bytes Session::read(const std::string& name) const { return test::read_file(file(name)); }

void Session::write(const std::string& name, const Bytes& bytes) const
{
    test::write_file(file(name), bytes);
}

std::vector<std::string> Session::files() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace session
