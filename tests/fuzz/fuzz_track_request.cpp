// Any argument vector after "vlptv track" (the bytes split at NUL into words), taken the way the
// command line takes it: split by track's declaration, the reading options read, the request
// parsed. Either a usage error refuses it, or the request is one track() can start from: its
// keyframes in the region table with boxes of positive size that fit its 16-bit fields, their
// object names safe in a file name, its effects known and not none, cell, blur level and margin
// in their ranges, --from at or before --to, and every option given kept in the request. Any
// other exception is a fault.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/rules.h"
#include "tools/cli/commands.h"
#include "tools/cli/track.h"
#include "tools/common/failure.h"
#include "tools/common/text.h"
#include "tools/tables/limits.h"

namespace {

using fuzz::broken;
using fuzz::expect;

std::vector<std::string> words_of(const uint8_t* data, size_t size)
{
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back().push_back(static_cast<char>(data[i]));
        }
    }
    return words;
}

bool fits_16_bits(int v) { return v >= INT16_MIN && v <= INT16_MAX; }

void check_request(const tools::cli::Arguments& args, const tools::TrackRequest& r)
{
    expect(args.operands().size() == 2 && r.input == args.operands()[0] &&
               r.output == args.operands()[1],
           "the request's INPUT and OUTPUT are not the two operands given");
    size_t keys_given = 0;
    for (const tools::cli::Given& g : args.given()) {
        keys_given += g.name == "--key";
    }
    expect(r.keys.size() == keys_given, "a --key given is missing from the request");
    std::set<std::pair<std::string, int>> frames;
    for (const tools::TrackKey& k : r.keys) {
        const std::string key = "keyframe " + std::to_string(k.frame) + " " + std::to_string(k.x) +
                                "," + std::to_string(k.y) + "," + std::to_string(k.width) + "," +
                                std::to_string(k.height);
        expect(k.frame >= 0 && k.frame < REGION_TABLE_SIZE, key + ": outside the region table");
        expect(k.width > 0 && k.height > 0, key + ": a box without a positive size");
        expect(fits_16_bits(k.x) && fits_16_bits(k.y) && fits_16_bits(k.width) &&
                   fits_16_bits(k.height),
               key + ": a value past the region file's 16-bit fields");
        expect(frames.insert({k.name, k.frame}).second,
               key + ": a frame keyed twice for one object");
        // The name becomes part of a file name: a letter, then letters, digits, '_' or '-'.
        bool safe = !k.name.empty() && std::isalpha(static_cast<unsigned char>(k.name[0])) &&
                    k.name.size() <= tools::longest_object_name;
        for (const char c : k.name) {
            safe = safe && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-');
        }
        expect(k.name.empty() || safe,
               key + ": an object name \"" + k.name + "\" that is not safe");
    }
    expect(!r.keys.empty() || !r.keys_from.empty() || r.faces,
           "a request with no --key, no --keys-from and no --faces");
    expect(r.effects != 0 && (r.effects & ~tools::effect_flags) == 0,
           "effects " + std::to_string(r.effects) + ": none, or a bit that is not an effect");
    expect(r.cell >= 1 && r.cell <= INT16_MAX, "cell " + std::to_string(r.cell));
    expect(r.blur_level >= 0 && r.blur_level <= INT16_MAX,
           "blur level " + std::to_string(r.blur_level));
    expect(std::isfinite(r.margin) && r.margin >= 0 && r.margin <= 1000,
           "margin " + std::to_string(r.margin));
    expect(r.from.value_or(0) >= 0 && r.to.value_or(0) >= 0, "a negative --from or --to");
    expect(!r.from || !r.to || *r.from <= *r.to, "--from after --to");
    // A file option given names a file: an empty name would silently stand for "not given".
    expect(r.faces == args.has("--faces"), "--faces not kept as given");
    expect(!args.has("--keys-from") || !r.keys_from.empty(), "--keys-from given, no file kept");
    expect(!args.has("--regions") || !r.base.empty(), "--regions given, no file kept");
    const std::string review = tools::lowercase_extension(r.review);
    expect(args.has("--review") == (review == ".png" || review == ".mp4"),
           "--review given, no .png or .mp4 file kept (or one kept that was not given)");
}

void check_read_options(const tools::ReadOptions& o)
{
    expect((o.rate_num == 0 && o.rate_den == 0) || (o.rate_num > 0 && o.rate_den > 0),
           "--rate " + std::to_string(o.rate_num) + "/" + std::to_string(o.rate_den));
    expect(o.stream >= -1 && o.stream <= 1000, "--stream " + std::to_string(o.stream));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> words = words_of(data, size);
    try {
        const tools::cli::Arguments args(tools::cli::track_command(), words);
        const tools::TrackRequest request = tools::cli::track_request(args);
        check_request(args, request);
        check_read_options(tools::cli::reading_arguments(args));
    } catch (const tools::UsageError&) {
        // refused as wrong usage
    } catch (const std::exception& e) {
        broken(std::string("not a usage error: ") + e.what());
    }
    return 0;
}
