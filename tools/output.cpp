/*
 * Keeps a fixed table of temporary output names that a signal handler can remove before the
 * program exits, and builds OutputFile on that table. The OutputFile constructor picks a hidden
 * name beside the final one and registers it. commit renames the file into place, and the
 * destructor removes an uncommitted file and releases its slot. The file also draws a throttled
 * progress line, groups frame numbers into runs and reads whole files.
 */
#include "tools/output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace tools {
namespace {

// Temporary outputs still open, for the signal handler; plain arrays so that the handler
// touches nothing but them and unlink().
constexpr int max_pending = 8;
// Each slot holds up to 4095 characters plus a terminating NUL; longer paths are not registered.
std::array<std::array<char, 4096>, max_pending> pending_paths{};
std::array<volatile sig_atomic_t, max_pending> pending_used{};

// Uses only unlink and _exit, both of which may be called inside a signal handler. The exit status
// follows the shell convention, so SIGINT (2) exits with 130.
void remove_pending_and_exit(int signal)
{
    for (int i = 0; i < max_pending; i++) {
        if (pending_used[i]) {
            unlink(pending_paths[i].data());
        }
    }
    _exit(128 + signal);
}

// The handlers are installed on the first registration. The path is copied before its slot is
// marked used, so the handler never sees a half-written name. Returns the slot, or -1 when all
// eight slots are taken or the path is too long; in that case an interrupt leaves the file in
// place.
int register_pending(const std::filesystem::path& path)
{
    static bool handlers = false;
    if (!handlers) {
        std::signal(SIGINT, remove_pending_and_exit);
        std::signal(SIGTERM, remove_pending_and_exit);
        std::signal(SIGHUP, remove_pending_and_exit);
        handlers = true;
    }
    const std::string text = path.string();
    for (int i = 0; i < max_pending; i++) {
        if (!pending_used[i] && text.size() < pending_paths[i].size()) {
            std::memcpy(pending_paths[i].data(), text.c_str(), text.size() + 1);
            pending_used[i] = 1;
            return i;
        }
    }
    return -1;
}

void unregister_pending(const std::filesystem::path& path)
{
    for (int i = 0; i < max_pending; i++) {
        if (pending_used[i] && path.string() == pending_paths[i].data()) {
            pending_used[i] = 0;
        }
    }
}

// Rounds to whole seconds and prints minutes:seconds: 125.4 gives 2:05.
std::string clock_text(double seconds)
{
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

// The temporary name is hidden, sits in the same folder as the final file so that commit's rename
// stays on one filesystem, and keeps the extension. For example, out/clip.mp4 may become
// out/.clip.partial-48213.mp4.
OutputFile::OutputFile(std::filesystem::path final_path) : final_(std::move(final_path))
{
    if (final_.filename().empty()) {
        throw Failure("no output file name in \"" + final_.string() + "\"");
    }
    const auto folder =
        final_.parent_path().empty() ? std::filesystem::path(".") : final_.parent_path();
    if (!std::filesystem::is_directory(folder)) {
        throw Failure("cannot write " + final_.string() + ": folder " + folder.string() +
                      " does not exist");
    }
    std::random_device seed;
    // Built by appending: GCC 12 at -O3 sees a false overlap in a chain of string additions.
    std::string name = ".";
    name.append(final_.stem().string())
        .append(".partial-")
        .append(std::to_string(seed() % 1000000))
        .append(final_.extension().string());
    temp_ = folder / name;
    register_pending(temp_);
}

OutputFile::~OutputFile()
{
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temp_, ignored);
    }
    unregister_pending(temp_);
}

// committed_ is set only after the rename succeeds, so if it fails the destructor still removes
// the temporary file.
void OutputFile::commit()
{
    std::error_code error;
    std::filesystem::rename(temp_, final_, error);
    if (error) {
        throw Failure("cannot write " + final_.string() + ": " + error.message());
    }
    committed_ = true;
}

Progress::Progress(int total)
    : total_(total), shown_(isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now())
{
}

double Progress::frames_per_second() const
{
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return seconds > 0 ? done_ / seconds : 0.0;
}

void Progress::update(int done)
{
    done_ = done;
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 100 ms, but always draws once the last frame is reached, so the bar
    // ends full.
    if (!shown_ || (now - last_draw_ < std::chrono::milliseconds(100) && done < total_)) {
        return;
    }
    last_draw_ = now;
    const int width = 30;
    // 12 of 300 frames fill 12 x 30 / 300 = 1 of the 30 marks; a total of 0 shows a full bar.
    const int filled = total_ > 0 ? done * width / total_ : width;
    const double fps = frames_per_second();
    const double left = fps > 0 ? (total_ - done) / fps : 0.0;
    std::fprintf(stderr, "\rframe %d/%d [%s%s] %.1f fps, %s left ", done, total_,
                 std::string(filled, '#').c_str(), std::string(width - filled, '-').c_str(), fps,
                 clock_text(left).c_str());
    std::fflush(stderr);
}

void Progress::finish()
{
    if (shown_) {
        std::fprintf(stderr, "\n");
    }
}

// The frames are sorted and deduplicated first, so {7, 3, 4, 5, 4, 12} gives "3-5, 7, 12".
std::string frame_runs(std::vector<int> frames, const std::function<std::string(int, int)>& after)
{
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) {
            j++;
        }
        if (!text.empty()) {
            text.append(", ");
        }
        text.append(std::to_string(frames[i]));
        if (j > i) {
            text.append("-").append(std::to_string(frames[j]));
        }
        if (after) {
            text.append(after(frames[i], frames[j]));
        }
        i = j + 1;
    }
    return text;
}

std::string read_file(const std::filesystem::path& path, const char* what)
{
    // A folder is refused up front with its own message.
    if (std::filesystem::is_directory(path)) {
        throw Failure(std::string("cannot read ") + what + " " + path.string() +
                      ": it is a folder");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(std::string("cannot read ") + what + " " + path.string() + ": " +
                      std::strerror(errno));
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        throw Failure(std::string("cannot read ") + what + " " + path.string());
    }
    return bytes.str();
}

} // namespace tools
