/*
 * Picks the container and video encoder for an output name and rejects names render cannot write,
 * throwing before anything is opened. choose_output checks in order that the name is a file, then
 * its frame-number width, then asks FFmpeg for the format by the name's extension and for the
 * encoder: FFV1 when lossless, else the format's default video codec. check_frames_fit is a
 * separate check that needs the frame count: it refuses several frames for one image file.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tools/common/failure.h"
#include "tools/common/numbered_files.h"
#include "tools/common/text.h"
#include "tools/video/writer.h"

namespace tools {
namespace {

// The widest frame number a pattern may ask for ("%04d": 4): a number needs no more digits.
constexpr size_t widest_number = 20;

// UsageError for a frame number pattern whose width no frame number could fill
// ("%99999999999999999999d").
void check_number_width(const std::string& name)
{
    // An empty result leaves the name unchecked here.
    const std::optional<std::string> digits = number_pattern_digits(name);
    if (!digits) {
        return;
    }
    // Leading zeros are a fill flag, not width: digits "004" give width "4". All zeros give an
    // empty width, which passes; std::min turns npos into an empty substring.
    const std::string width =
        digits->substr(std::min(digits->find_first_not_of('0'), digits->size()));
    // The length test comes first so that stoul never sees a run too long to parse:
    // "99999999999999999999" is refused by its length alone, while "21" is parsed and refused as
    // over 20.
    if (width.size() > 2 || (!width.empty() && std::stoul(width) > widest_number)) {
        throw UsageError("the output name " + name + " asks for frame numbers of " + width +
                         " digits in %" + *digits + "d: at most " + std::to_string(widest_number) +
                         " (%04d gives 0001, 0002, ...)");
    }
}

// Failure for a name that is no file to write: "-" (ffmpeg's standard output), a pipe: URL, a
// device or FIFO (/dev/stdout, /dev/fd/1). Outputs are written beside their name and put in
// place when complete, which a pipe cannot take.
void check_is_file(const std::string& name)
{
    namespace fs = std::filesystem;
    // Passing the error code keeps a path that cannot be resolved or queried from throwing. A name
    // that does not exist yet gets a status that is not special.
    std::error_code error;
    // The absolute, normalized form lets the /dev and /proc prefix tests catch relative names that
    // lead there.
    const std::string whole = fs::absolute(name, error).lexically_normal().string();
    const fs::file_status status = fs::status(name, error);
    // Anything that exists but is neither a regular file nor a directory, such as a FIFO or a
    // device, counts as special.
    const bool special =
        fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
    if (name == "-" || name.rfind("pipe:", 0) == 0 || whole.rfind("/dev/", 0) == 0 ||
        whole.rfind("/proc/", 0) == 0 || special) {
        throw Failure("cannot write " + name +
                      ": render writes files only, not standard output or a pipe (a file is "
                      "written whole, then put in place): name a file, such as out.mp4");
    }
}

} // namespace

OutputChoice choose_output(const std::string& name, bool lossless)
{
    check_is_file(name);
    check_number_width(name);
    OutputChoice choice;
    choice.format = av_guess_format(nullptr, name.c_str(), nullptr);
    if (choice.format == nullptr) {
        const std::string extension = lowercase_extension(name);
        throw Failure(
            "cannot write " + name + ": " +
            (extension.empty()
                 ? std::string("the name has no extension to choose the format by")
                 : "FFmpeg knows no output format for the extension \"" + extension + "\"") +
            " (name the output with one it writes: .mp4, .mkv, .mov, .webm, .avi)");
    }
    if (lossless) {
        // Only a result of 1 means the format can hold FFV1; 0 and negative answers are both
        // refused.
        if (avformat_query_codec(choice.format, AV_CODEC_ID_FFV1, FF_COMPLIANCE_NORMAL) != 1) {
            throw Failure("cannot write " + name + " with --lossless: " + choice.format->name +
                          " files cannot hold FFV1 (use .mkv, .avi or .nut)");
        }
        choice.encoder = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    } else {
        const AVCodecID id =
            av_guess_codec(choice.format, nullptr, name.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
        if (id == AV_CODEC_ID_NONE) {
            throw Failure("cannot write " + name + ": " + choice.format->name +
                          " files hold no video");
        }
        choice.encoder = avcodec_find_encoder(id);
    }
    // Either branch may name a codec this FFmpeg build cannot encode.
    if (choice.encoder == nullptr) {
        throw Failure("cannot write " + name + ": this FFmpeg has no encoder for it");
    }
    return choice;
}

void check_frames_fit(const OutputChoice& choice, const std::string& name, int frames)
{
    // Only image2 writes a picture per file. A single frame, another format, or a name that
    // already holds a number pattern passes.
    if (frames <= 1 || std::strcmp(choice.format->name, "image2") != 0 || numbered_name(name)) {
        return;
    }
    // For example, "shot.png" gives the stem "shot", and the message suggests "shot%04d.png".
    const std::string extension = std::filesystem::path(name).extension().string();
    const std::string stem = name.substr(0, name.size() - extension.size());
    throw Failure("cannot write " + name + ": it names one picture file and the video has " +
                  std::to_string(frames) + " frames (name a numbered set, such as " + stem +
                  "%04d" + extension + ", for a file per frame)");
}

} // namespace tools
