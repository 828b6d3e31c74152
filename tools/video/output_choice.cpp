#include "tools/common/failure.h"
#include "tools/common/text.h"
#include "tools/video/writer.h"

namespace tools {

OutputChoice choose_output(const std::string& name, bool lossless)
{
    OutputChoice choice;
    choice.format = av_guess_format(nullptr, name.c_str(), nullptr);
    if (choice.format == nullptr) {
        throw Failure("cannot write " + name + ": FFmpeg knows no output format for the name \"" +
                      lowercase_extension(name) + "\"");
    }
    if (lossless) {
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
    if (choice.encoder == nullptr) {
        throw Failure("cannot write " + name + ": this FFmpeg has no encoder for it");
    }
    return choice;
}

} // namespace tools
