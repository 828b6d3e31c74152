/*
 * Reads and writes videos as frames on the host's scale, choosing one of two routes from the file
 * extension. Y4M files are parsed and written directly, with the frames counted and the file
 * length checked once on opening. Every other format goes through ffprobe, for the size, rate and
 * packet count, and an ffmpeg child that streams raw RGB over a pipe. Child owns one such process:
 * its constructor starts it, it is read or fed through stdio streams, and wait() reaps it;
 * otherwise the destructor sends SIGTERM and reaps it. A child's errors come back as the tail of
 * its standard error.
 */
#include "tools/media.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "sim/colour.h"
#include "tools/output.h"

// posix_spawnp takes the environment as an argument; passing this one gives the child the same
// environment as this process.
extern char** environ;

namespace tools {
namespace {

// A child process with optional pipes to its standard input and output; its standard error
// goes to a scratch file that is read back for messages.
class Child {
  public:
    // feed_input gives a pipe to the child's standard input; without it the child reads /dev/null,
    // so it never waits on the terminal. read_output gives a pipe from its standard output.
    // argv[0] is both the program looked up on PATH and the name used in messages, and at() throws
    // on an empty argv.
    Child(const std::vector<std::string>& argv, bool feed_input, bool read_output)
        : name_(argv.at(0))
    {
        // A reader that stops early must not kill us with SIGPIPE: writes fail instead.
        std::signal(SIGPIPE, SIG_IGN);
        // Standard error goes to a scratch file rather than a pipe, so a child that prints many
        // messages never blocks on it while only its output is read, and the text can be reread
        // after the child exits.
        errors_ = std::tmpfile();
        if (errors_ == nullptr) {
            throw Failure("cannot make a scratch file: " + std::string(std::strerror(errno)));
        }
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        // O_CLOEXEC keeps this process's ends of the pipes out of the child. The dup2 actions
        // below still hand the child its own ends, because a duplicated descriptor does not carry
        // the flag.
        if ((feed_input && pipe2(in, O_CLOEXEC) != 0) ||
            (read_output && pipe2(out, O_CLOEXEC) != 0)) {
            throw Failure("cannot start " + name_ + ": " + std::strerror(errno));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (feed_input) {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        if (read_output) {
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        }
        posix_spawn_file_actions_adddup2(&actions, fileno(errors_), STDERR_FILENO);

        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const int started =
            posix_spawnp(&pid_, name_.c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The ends given to the child are closed here right after the spawn. An open copy of
        // out[1] in this process would stop fread on the output from ever reaching end of file.
        for (int fd : {feed_input ? in[0] : -1, read_output ? out[1] : -1}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        // On failure this process's ends and the scratch file are released before throwing,
        // because no destructor runs for a constructor that throws. ENOENT means posix_spawnp
        // found no program of that name on PATH.
        if (started != 0) {
            for (int fd : {in[1], out[0]}) {
                if (fd >= 0) {
                    close(fd);
                }
            }
            std::fclose(errors_);
            throw Failure(started == ENOENT
                              ? name_ + " is not installed (it comes with ffmpeg: apt-get install "
                                        "ffmpeg); .y4m files need no ffmpeg"
                              : "cannot start " + name_ + ": " + std::strerror(started));
        }
        // Reads and writes after this go through stdio, and the fclose calls in close_pipes also
        // close the underlying descriptors.
        input_ = feed_input ? fdopen(in[1], "wb") : nullptr;
        output_ = read_output ? fdopen(out[0], "rb") : nullptr;
    }

    // pid_ is still positive only when wait() was never reached, for example after an exception.
    // In that case the pipes are closed, and the child is terminated and reaped so that no zombie
    // is left.
    ~Child()
    {
        if (pid_ > 0) {
            close_pipes();
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (errors_ != nullptr) {
            std::fclose(errors_);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    FILE* input() { return input_; }
    FILE* output() { return output_; }

    // Closes the pipes and waits; true when the program exited with status 0.
    bool wait()
    {
        // Closing the input first lets a child that reads until end of input finish. waitpid is
        // retried when a signal interrupts it, and pid_ is cleared so the destructor does not
        // signal a process that has already been reaped.
        close_pipes();
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The last lines the program wrote to standard error.
    std::string errors() const
    {
        // Rereads the whole scratch file from the start, so errors() can be called more than once.
        // Trailing newlines are dropped and only the last 600 characters kept: a 1000-character
        // message becomes "..." followed by its final 600.
        std::fflush(errors_);
        std::rewind(errors_);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, errors_)) > 0) {
            text.append(buffer, n);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        if (text.size() > 600) {
            text = "..." + text.substr(text.size() - 600);
        }
        return text.empty() ? "no message" : text;
    }

    const std::string& name() const { return name_; }

  private:
    void close_pipes()
    {
        if (input_ != nullptr) {
            std::fclose(input_);
            input_ = nullptr;
        }
        if (output_ != nullptr) {
            std::fclose(output_);
            output_ = nullptr;
        }
    }

    std::string name_;
    pid_t pid_ = -1;
    FILE* input_ = nullptr;
    FILE* output_ = nullptr;
    FILE* errors_ = nullptr;
};

// ffmpeg takes "file:" paths literally: a name starting with '-' or holding ':' is still a file.
std::string ffmpeg_path(const std::string& path) { return "file:" + path; }

// The lower-cased extension with its dot: "clip.MP4" gives ".mp4", and a name without an extension
// gives an empty string.
std::string extension_of(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Called before any child starts, so a missing file is reported in plain words rather than through
// ffprobe's message. Existence is tested first so that case gets its own wording.
void require_readable(const std::string& path)
{
    if (!std::filesystem::exists(path)) {
        throw Failure("cannot read video " + path + ": no such file");
    }
    if (access(path.c_str(), R_OK) != 0) {
        throw Failure("cannot read video " + path + ": " + std::strerror(errno));
    }
}

// n / d rounded to nearest with halves away from zero, for d > 0. rounded(5, 2) is (5 + 1) / 2 = 3
// and rounded(-5, 2) is -3. The negative case is mirrored because integer division truncates
// toward zero.
int rounded(long n, long d)
{
    return static_cast<int>(n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d));
}

// Saturates to a byte: 300 gives 255 and -4 gives 0.
unsigned char byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

// ---- ffmpeg ----

class FfmpegReader : public FrameReader {
  public:
    // Probes the first video stream once, then starts the decoder that next() reads from.
    // nb_read_packets is present only because of -count_packets, and the packet count is what the
    // reader reports as the number of frames.
    explicit FfmpegReader(const std::string& path)
    {
        require_readable(path);
        std::map<std::string, std::string> fields;
        std::istringstream probe(
            run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                         "-show_entries", "stream=width,height,r_frame_rate,nb_read_packets", "-of",
                         "default=noprint_wrappers=1", ffmpeg_path(path)}));
        // ffprobe prints key=value lines. Lines without '=' are ignored, and a repeated key keeps
        // its last value.
        for (std::string line; std::getline(probe, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) {
                fields[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        // A key absent from the output (at) or a non-numeric value (stoi) both mean there is no
        // readable video stream, and both surface as the same Failure.
        try {
            info_.width = std::stoi(fields.at("width"));
            info_.height = std::stoi(fields.at("height"));
            info_.frames = std::stoi(fields.at("nb_read_packets"));
        } catch (const std::exception&) {
            throw Failure(path + " has no video that ffmpeg can read");
        }
        // A rate that is absent or 0/0 keeps the VideoInfo default of 30/1.
        if (fields.count("r_frame_rate") && fields["r_frame_rate"] != "0/0") {
            info_.rate = fields["r_frame_rate"];
        }
        if (info_.width <= 0 || info_.height <= 0) {
            throw Failure(path + " has no video that ffmpeg can read");
        }
        // The decoder writes the first video stream as packed 8-bit RGB to its standard output.
        // With passthrough, each decoded frame is passed on as it is, none duplicated or dropped
        // to fit a rate. -nostdin keeps ffmpeg from reading the terminal.
        child_ = std::make_unique<Child>(
            std::vector<std::string>{"ffmpeg", "-v", "error", "-nostdin", "-i", ffmpeg_path(path),
                                     "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo",
                                     "-pix_fmt", "rgb24", "-"},
            false, true);
        // Room for exactly one frame: 1920 x 1080 takes 6,220,800 bytes.
        rgb_.resize(static_cast<size_t>(info_.width) * info_.height * 3);
    }

    // Reads one whole frame per call. A short read means the stream has ended, and ffmpeg is then
    // reaped. A clean exit with nothing read is the normal end; a nonzero status or a partial
    // frame is a Failure carrying ffmpeg's message. child_ is released afterwards, so later calls
    // return false at once.
    bool next(sim::Image& image) override
    {
        if (!child_) {
            return false;
        }
        const size_t got = std::fread(rgb_.data(), 1, rgb_.size(), child_->output());
        if (got != rgb_.size()) {
            const bool ok = child_->wait();
            if (!ok || got != 0) {
                throw Failure("ffmpeg failed to decode the video: " + child_->errors());
            }
            child_.reset();
            return false;
        }
        image.resize(static_cast<size_t>(info_.width) * info_.height);
        // The bytes arrive as R, G, B, and the PIXEL aggregate is filled with them in reverse
        // order, third byte first.
        for (size_t i = 0; i < image.size(); i++) {
            image[i] = sim::rgb_to_yc(PIXEL{rgb_[3 * i + 2], rgb_[3 * i + 1], rgb_[3 * i]});
        }
        return true;
    }

  private:
    std::unique_ptr<Child> child_;
    std::vector<unsigned char> rgb_;
};

class FfmpegWriter : public FrameWriter {
  public:
    // Starts an ffmpeg that reads raw RGB frames of info's size at info's rate from its standard
    // input and encodes them to path, overwriting any existing file (-y). format_name is used only
    // for its extension, which picks the encoding options.
    FfmpegWriter(const std::string& path, const std::string& format_name, const VideoInfo& info,
                 WriteOptions options)
    {
        std::vector<std::string> argv{
            "ffmpeg",     "-v",
            "error",      "-y",
            "-f",         "rawvideo",
            "-pix_fmt",   "rgb24",
            "-s",         std::to_string(info.width) + "x" + std::to_string(info.height),
            "-framerate", info.rate,
            "-i",         "-"};
        const std::string ext = extension_of(format_name);
        const bool video_container = ext == ".mp4" || ext == ".mkv" || ext == ".mov" ||
                                     ext == ".avi" || ext == ".webm" || ext == ".nut";
        // When lossless is off and the extension is not one of the listed containers, ffmpeg's own
        // defaults for the output format apply.
        if (options.lossless) {
            argv.insert(argv.end(), {"-c:v", "ffv1"});
        } else if (video_container) {
            // Players expect 4:2:0; ffmpeg would otherwise keep 4:4:4 from the RGB.
            argv.insert(argv.end(), {"-pix_fmt", "yuv420p"});
        }
        argv.push_back(ffmpeg_path(path));
        child_ = std::make_unique<Child>(argv, true, false);
        rgb_.resize(static_cast<size_t>(info.width) * info.height * 3);
    }

    // image must hold width x height pixels, matching the buffer sized in the constructor. Because
    // Child ignores SIGPIPE, a write to an ffmpeg that has exited fails instead of killing this
    // process. The child is reaped first so that its message can be reported.
    void write(const sim::Image& image) override
    {
        for (size_t i = 0; i < image.size(); i++) {
            const PIXEL p = sim::yc_to_rgb(image[i]);
            rgb_[3 * i] = p.r;
            rgb_[3 * i + 1] = p.g;
            rgb_[3 * i + 2] = p.b;
        }
        if (std::fwrite(rgb_.data(), 1, rgb_.size(), child_->input()) != rgb_.size()) {
            child_->wait();
            throw Failure("ffmpeg failed to write the video: " + child_->errors());
        }
    }

    // Closing ffmpeg's standard input tells it the frames are done, and only its exit status says
    // whether the file was completed.
    void finish() override
    {
        if (!child_->wait()) {
            throw Failure("ffmpeg failed to write the video: " + child_->errors());
        }
    }

  private:
    std::unique_ptr<Child> child_;
    std::vector<unsigned char> rgb_;
};

// ---- Y4M ----

// Chroma planes per Y4M colour space: horizontal and vertical subsampling, or none at all.
struct Chroma {
    // A shift of 1 halves that axis, rounding up; present is false for a file with luma only.
    int shift_x, shift_y;
    bool present;
};

// Maps the header's C tag. A header without a C tag is taken as 4:2:0, and the 420 variants are
// all read the same way.
Chroma chroma_of(const std::string& colour_space, const std::string& path)
{
    if (colour_space.empty() || colour_space == "420" || colour_space == "420jpeg" ||
        colour_space == "420mpeg2" || colour_space == "420paldv") {
        return {1, 1, true};
    }
    if (colour_space == "422") {
        return {1, 0, true};
    }
    if (colour_space == "444") {
        return {0, 0, true};
    }
    if (colour_space == "mono") {
        return {0, 0, false};
    }
    throw Failure(path + ": Y4M colour space C" + colour_space +
                  " is not supported (8-bit 420, 422, 444 or mono)");
}

class Y4mReader : public FrameReader {
  public:
    // Parses the header and sizes the frame buffer. It then walks every frame once, to count them
    // and to check that the file ends exactly after the last one, and rewinds to the first frame
    // for next().
    explicit Y4mReader(const std::string& path) : path_(path)
    {
        require_readable(path);
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) {
            throw Failure("cannot read video " + path + ": " + std::strerror(errno));
        }
        std::string header;
        if (!read_line(header) || header.rfind("YUV4MPEG2", 0) != 0) {
            throw Failure(path + " is not a Y4M file (no YUV4MPEG2 header)");
        }
        std::string colour_space;
        // The nine-character magic is skipped. Each remaining field is a tag letter followed by
        // its value, and tags not handled below are ignored.
        std::istringstream fields(header.substr(9));
        for (std::string field; fields >> field;) {
            const std::string value = field.substr(1);
            switch (field[0]) {
            case 'W':
                // atoi gives 0 for a non-numeric value, which the size check below rejects.
                info_.width = std::atoi(value.c_str());
                break;
            case 'H':
                info_.height = std::atoi(value.c_str());
                break;
            case 'F': { // a rate of n:d frames per second; a malformed one keeps the default
                int n = 0, d = 0;
                if (std::sscanf(value.c_str(), "%d:%d", &n, &d) == 2 && n > 0 && d > 0) {
                    info_.rate = std::to_string(n) + "/" + std::to_string(d);
                }
                break;
            }
            case 'C':
                colour_space = value;
                break;
            default:
                break;
            }
        }
        // The 16384 cap keeps width x height x 3 below 805,306,369, well inside int and long.
        if (info_.width <= 0 || info_.height <= 0 || info_.width > 16384 || info_.height > 16384) {
            throw Failure(path + ": Y4M header without a usable frame size");
        }
        chroma_ = chroma_of(colour_space, path);
        // Chroma dimensions round up: a width of 7 at shift 1 gives (7 + 1) >> 1 = 4 samples.
        const long cw = (info_.width + (1 << chroma_.shift_x) - 1) >> chroma_.shift_x;
        const long ch = (info_.height + (1 << chroma_.shift_y) - 1) >> chroma_.shift_y;
        plane_bytes_ = static_cast<long>(info_.width) * info_.height;
        chroma_bytes_ = chroma_.present ? cw * ch : 0;
        // A frame is the Y plane, then Cb, then Cr. At 4:2:0, 1920 x 1080 is 2,073,600 + 2 x
        // 518,400 = 3,110,400 bytes.
        frame_.resize(static_cast<size_t>(plane_bytes_ + 2 * chroma_bytes_));

        // Count the frames, then come back to the first.
        first_frame_ = std::ftell(file_);
        std::string line;
        // Each frame line must start with FRAME; any parameters after it are ignored. The payload
        // is then skipped by seeking. fseek may move past the end without an error, so a short
        // last frame shows up only in the size comparison after the loop.
        while (read_line(line)) {
            if (line.rfind("FRAME", 0) != 0 ||
                std::fseek(file_, plane_bytes_ + 2 * chroma_bytes_, SEEK_CUR) != 0) {
                throw Failure(path + ": damaged Y4M frame " + std::to_string(info_.frames));
            }
            info_.frames++;
        }
        // A position beyond the real end of the file means the last skip overshot, so the last
        // frame is cut short.
        const long end = std::ftell(file_);
        std::fseek(file_, 0, SEEK_END);
        if (std::ftell(file_) != end) {
            throw Failure(path + ": the last Y4M frame is cut short");
        }
        std::fseek(file_, first_frame_, SEEK_SET);
    }
    ~Y4mReader() override
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    // The FRAME line was already checked while counting, so here only its presence matters. A
    // payload shorter than a frame is a Failure.
    bool next(sim::Image& image) override
    {
        std::string line;
        if (!read_line(line)) {
            return false;
        }
        if (std::fread(frame_.data(), 1, frame_.size(), file_) != frame_.size()) {
            throw Failure(path_ + ": the last Y4M frame is cut short");
        }
        const int w = info_.width;
        const long cw = (w + (1 << chroma_.shift_x) - 1) >> chroma_.shift_x;
        image.resize(static_cast<size_t>(w) * info_.height);
        for (int y = 0; y < info_.height; y++) {
            for (int x = 0; x < w; x++) {
                // c is the chroma sample that covers pixel (x, y). For 4:2:0, pixel (5, 3) uses
                // sample row 1, column 2.
                const long c = (y >> chroma_.shift_y) * cw + (x >> chroma_.shift_x);
                // A mono file gets 128, the zero point of Y4M chroma, so its pixels carry no
                // colour.
                const int cb = chroma_.present ? frame_[plane_bytes_ + c] : 128;
                const int cr = chroma_.present ? frame_[plane_bytes_ + chroma_bytes_ + c] : 128;
                image[static_cast<size_t>(y) * w + x] =
                    y4m_to_host(frame_[static_cast<size_t>(y) * w + x], cb, cr);
            }
        }
        return true;
    }

  private:
    // A header or frame line without its newline; false at the end of the file. Lines are
    // short; a runaway one is damage.
    bool read_line(std::string& line)
    {
        // A line over 1000 characters is taken as damage, so a file that is not Y4M is not read
        // whole as one line. A last line without a newline still counts.
        line.clear();
        int c;
        while ((c = std::fgetc(file_)) != EOF && c != '\n') {
            if (line.size() > 1000) {
                throw Failure(path_ + ": damaged Y4M header");
            }
            line.push_back(static_cast<char>(c));
        }
        return c != EOF || !line.empty();
    }

    std::string path_;
    FILE* file_ = nullptr;
    Chroma chroma_{};
    long plane_bytes_ = 0;
    long chroma_bytes_ = 0;
    // Where the first FRAME line starts, for the rewind after counting.
    long first_frame_ = 0;
    std::vector<unsigned char> frame_;
};

// Writes 4:4:4, so every pixel keeps its own colour.
class Y4mWriter : public FrameWriter {
  public:
    // The rate is written with ':' in place of '/', so 30000/1001 becomes F30000:1001. Ip and A1:1
    // declare progressive frames with square pixels.
    Y4mWriter(const std::string& path, const VideoInfo& info) : path_(path), info_(info)
    {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            throw Failure("cannot write " + path + ": " + std::strerror(errno));
        }
        std::string rate = info.rate;
        std::replace(rate.begin(), rate.end(), '/', ':');
        std::fprintf(file_, "YUV4MPEG2 W%d H%d F%s Ip A1:1 C444\n", info.width, info.height,
                     rate.c_str());
        // Three full-size planes, as 4:4:4 needs.
        plane_.resize(static_cast<size_t>(info.width) * info.height * 3);
    }
    ~Y4mWriter() override
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    void write(const sim::Image& image) override
    {
        const size_t n = image.size();
        for (size_t i = 0; i < n; i++) {
            // The planes are stored one after another: all of Y, then all of Cb, then all of Cr.
            host_to_y4m(image[i], plane_[i], plane_[n + i], plane_[2 * n + i]);
        }
        if (std::fputs("FRAME\n", file_) < 0 ||
            std::fwrite(plane_.data(), 1, plane_.size(), file_) != plane_.size()) {
            throw Failure("cannot write " + path_ + ": " + std::strerror(errno));
        }
    }

    void finish() override
    {
        // fsync after fflush makes the data durable rather than only handed to the system. errno
        // is saved before fclose, which may change it. file_ is cleared so the destructor does not
        // close the file again.
        const bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
        const int error = errno;
        std::fclose(file_);
        file_ = nullptr;
        if (!ok) {
            throw Failure("cannot write " + path_ + ": " + std::strerror(error));
        }
    }

  private:
    std::string path_;
    VideoInfo info_;
    FILE* file_ = nullptr;
    std::vector<unsigned char> plane_;
};

} // namespace

// Maps Y 16..235 onto 0..4096 and Cb/Cr 16..240 onto -2048..2048. Y 235 gives 219 x 4096 / 219 =
// 4096, Cb 240 gives 112 x 4096 / 224 = 2048, and Cb 128 gives 0.
PIXEL_YC y4m_to_host(int y, int cb, int cr)
{
    return PIXEL_YC{static_cast<short>(rounded((y - 16) * 4096L, 219)),
                    static_cast<short>(rounded((cb - 128) * 4096L, 224)),
                    static_cast<short>(rounded((cr - 128) * 4096L, 224))};
}

// The inverse, clamped to a byte: Y 4096 gives 4096 x 219 / 4096 + 16 = 235, and values past the
// range saturate at 0 or 255.
void host_to_y4m(PIXEL_YC p, unsigned char& y, unsigned char& cb, unsigned char& cr)
{
    y = byte(rounded(p.y * 219L, 4096) + 16);
    cb = byte(rounded(p.cb * 224L, 4096) + 128);
    cr = byte(rounded(p.cr * 224L, 4096) + 128);
}

// Standard output is read to end of file before waiting, so a child with a lot to print never
// stalls on a full pipe. Its standard input is /dev/null.
std::string run_program(const std::vector<std::string>& argv)
{
    Child child(argv, false, true);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, child.output())) > 0) {
        text.append(buffer, n);
    }
    if (!child.wait()) {
        throw Failure(child.name() + " failed: " + child.errors());
    }
    return text;
}

// Only the extension decides the route: a .y4m file is parsed here with no ffmpeg needed, and
// anything else goes to ffprobe and ffmpeg.
std::unique_ptr<FrameReader> open_video(const std::string& path)
{
    if (extension_of(path) == ".y4m") {
        return std::make_unique<Y4mReader>(path);
    }
    return std::make_unique<FfmpegReader>(path);
}

// The writer type and its options follow format_name's extension, while the bytes go to path.
std::unique_ptr<FrameWriter> create_video(const std::string& path, const std::string& format_name,
                                          const VideoInfo& info, WriteOptions options)
{
    if (extension_of(format_name) == ".y4m") {
        return std::make_unique<Y4mWriter>(path, info);
    }
    return std::make_unique<FfmpegWriter>(path, format_name, info, options);
}

} // namespace tools
