/*
 * Declares the three options that say how an input's frames are numbered and which stream is read,
 * and turns their given values into a ReadOptions. Commands append the declarations to their own
 * options. is_reading_argument lets a command set them apart from its own. reading_arguments fills
 * in only the options that were given and keeps ReadOptions' defaults for the rest.
 */
#include "tools/cli/reading_arguments.h"

#include "tools/common/failure.h"
#include "tools/common/text.h"

namespace tools::cli {

std::vector<Option> reading_argument_declarations()
{
    return {
        {.name = "--numbering",
         .value = "time|decoded",
         .help = "frame n is the picture on screen at n / rate (time, the default), or the n-th "
                 "picture decoded (decoded)"},
        {.name = "--rate",
         .value = "R",
         .help = "the rate of --numbering time: 30, 29.97 or 30000/1001 (default: the video's "
                 "own)"},
        {.name = "--stream",
         .value = "N",
         .help = "read the input's stream N (default: the video stream ffmpeg picks)"},
    };
}

bool is_reading_argument(const std::string& name)
{
    // Builds the declarations anew on each call and matches the exact declared name only.
    for (const Option& o : reading_argument_declarations()) {
        if (o.name == name) {
            return true;
        }
    }
    return false;
}

ReadOptions reading_arguments(const Arguments& args)
{
    ReadOptions options;
    if (const auto numbering = args.value("--numbering")) {
        // An absent --numbering keeps ReadOptions' default; parse_numbering handles the text.
        options.numbering = parse_numbering(*numbering);
    }
    if (const auto rate = args.value("--rate")) {
        // parse_rate writes its result into options itself rather than returning it.
        parse_rate(*rate, options);
    }
    if (const auto stream = args.value("--stream")) {
        const std::optional<long long> n = whole_number(*stream);
        // Stream indexes 0 to 1000 are accepted; "-1", "1001" and "x" are usage errors naming
        // --stream.
        if (!n || *n < 0 || *n > 1000) {
            throw UsageError("--stream: \"" + *stream + "\" is not a stream number");
        }
        options.stream = static_cast<int>(*n);
    }
    return options;
}

} // namespace tools::cli
