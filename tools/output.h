// What every vlptv command shares: failures worded for the user, output files that appear only
// when complete, and a progress line on a terminal.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// A failure the user must read; main prints "vlptv: <what>" and exits with status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An output written under a temporary name beside its final one (same extension, so that
// ffmpeg picks the same format) and renamed when complete. Until then, or when the program is
// interrupted, the temporary file is removed and nothing is left under the final name.
class OutputFile {
  public:
    explicit OutputFile(std::filesystem::path final_path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& temp() const { return temp_; }
    const std::filesystem::path& path() const { return final_; }
    void commit();

  private:
    std::filesystem::path final_;
    std::filesystem::path temp_;
    bool committed_ = false;
};

// "frame 12/300 [####------] 45.1 fps, 0:06 left" on standard error, redrawn in place while
// standard error is a terminal; silent otherwise.
class Progress {
  public:
    explicit Progress(int total);
    void update(int done);
    void finish();
    double frames_per_second() const;

  private:
    int total_;
    int done_ = 0;
    bool shown_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_{};
};

// Frame numbers as runs, "3-7, 12", in order and each once; after(first, last), when given,
// adds its text after each run.
std::string frame_runs(std::vector<int> frames,
                       const std::function<std::string(int first, int last)>& after = {});

// Reads a whole file; Failure naming the file and the reason when it cannot.
std::string read_file(const std::filesystem::path& path, const char* what);

} // namespace tools
