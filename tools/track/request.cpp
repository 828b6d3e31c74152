/*
 * Turns track's operands and option pairs into a TrackRequest, checking each value as it is read.
 * Numbers must be whole and in range, file names non-empty, object names fit for file names, key
 * boxes within 16 bits, and effect names are mapped to region flags. Options are handled in the
 * order given, so a later single-valued option replaces an earlier one. Checks that involve two
 * options run after the loop.
 */
#include "tools/track/request.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>

#include "tools/common/failure.h"
#include "tools/common/text.h"

namespace tools {

namespace {

// The range is checked on the long long before the cast to int, so hi must fit an int. For
// example, --cell 0 fails as out of range 1 to 32767.
int number_in(const std::string& option, const std::string& text, long long lo, long long hi)
{
    const std::optional<long long> number = whole_number(text);
    if (!number) {
        throw UsageError(option + " \"" + text + "\": not a whole number");
    }
    const long long v = *number;
    if (v < lo || v > hi) {
        throw UsageError(option + " " + text + ": out of range (" + std::to_string(lo) + " to " +
                         std::to_string(hi) + ")");
    }
    return static_cast<int>(v);
}

// A file option's value: an empty name is refused rather than taken as the option not given.
std::string file_name(const std::string& option, const std::string& text)
{
    if (text.empty()) {
        throw UsageError(option + ": the file name is empty");
    }
    return text;
}

// NAME of --key NAME:N:X,Y,W,H: it names the file the object is written to (OUTPUT-NAME.dat),
// so only a letter followed by letters, digits, '_' and '-': no path, no dot, nothing a shell
// or a file system takes specially, and never a number, so that it cannot be mistaken for a
// frame or for the numbered tables of --faces.
std::string object_name(const std::string& option, const std::string& name)
{
    const auto safe = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    };
    const bool letter_first =
        !name.empty() && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    // The size limit counts the first letter, hence longest_object_name - 1 in the message.
    if (!letter_first || name.size() > longest_object_name ||
        !std::all_of(name.begin(), name.end(), safe)) {
        throw UsageError(option + ": the object's name must be a letter followed by at most " +
                         std::to_string(longest_object_name - 1) +
                         " letters, digits, '_' or '-' (it becomes part of the file name)");
    }
    return name;
}

TrackKey parse_key(const std::string& whole, bool any_frame)
{
    const std::string option = "--key " + whole;
    std::string name, text = whole;
    // A NAME is taken only when the text has two colons or more. "face:12:10,20,30,40" gives name
    // face and text "12:10,20,30,40", while "12:10,20,30,40" has no name.
    if (const size_t first = whole.find(':');
        first != std::string::npos && whole.find(':', first + 1) != std::string::npos) {
        name = object_name(option, whole.substr(0, first));
        text = whole.substr(first + 1);
    }
    const size_t colon = text.find(':');
    // The part after the colon must split into exactly four pieces; text without a colon has no
    // box.
    const std::vector<std::string> box = colon == std::string::npos
                                             ? std::vector<std::string>{}
                                             : split(text.substr(colon + 1), ',');
    long long values[5];
    std::optional<long long> frame;
    // The frame is parsed only when the colon and four box pieces are present; the assignment
    // inside makes ok false when the frame is not a whole number.
    bool ok = colon != std::string::npos && box.size() == 4 &&
              (frame = whole_number(text.substr(0, colon)));
    values[0] = frame.value_or(0);
    // Stops at the first piece that is not a whole number; ok is then false, and the values after
    // it are never read.
    for (size_t i = 0; ok && i < 4; i++) {
        const std::optional<long long> v = whole_number(box[i]);
        ok = v.has_value();
        values[i + 1] = v.value_or(0);
    }
    if (!ok) {
        throw UsageError(option + ": expected N:X,Y,W,H or NAME:N:X,Y,W,H (the object's name, the "
                                  "frame, then the box's x, y, width and height as whole numbers)");
    }
    // With --whole (any_frame), any non-negative int frame is accepted; otherwise only frames the
    // region table holds.
    if (values[0] < 0 || values[0] > (any_frame ? INT_MAX : REGION_TABLE_SIZE - 1)) {
        throw UsageError(option + ": frame outside 0-" +
                         std::to_string(any_frame ? INT_MAX : REGION_TABLE_SIZE - 1) +
                         (any_frame ? "" : " (--whole takes frames of any number)"));
    }
    // x, y, width and height must fit 16 bits; x and y may be negative.
    for (int i = 1; i < 5; i++) {
        if (values[i] < INT16_MIN || values[i] > INT16_MAX) {
            throw UsageError(option + ": a value does not fit the region file's 16-bit fields");
        }
    }
    // Width and height must be positive.
    if (values[3] <= 0 || values[4] <= 0) {
        throw UsageError(option + ": the box has zero size");
    }
    return TrackKey{static_cast<int>(values[0]), static_cast<int>(values[1]),
                    static_cast<int>(values[2]), static_cast<int>(values[3]),
                    static_cast<int>(values[4]), name};
}

unsigned parse_effects(const std::string& text)
{
    static const std::map<std::string, unsigned> names = {{"mosaic", REGION_MOSAIC},
                                                          {"blur", REGION_BLUR},
                                                          {"black", REGION_BLACK},
                                                          {"invert", REGION_INVERT}};
    unsigned effects = 0;
    // Each comma-separated name sets its bit, and repeating a name changes nothing. For example,
    // "mosaic,blur" gives REGION_MOSAIC | REGION_BLUR.
    for (const std::string& name : split(text, ',')) {
        const auto it = names.find(name);
        if (it == names.end()) {
            throw UsageError("--effects: unknown effect \"" + name +
                             "\" (choose from mosaic, blur, black, invert, separated by commas)");
        }
        effects |= it->second;
    }
    return effects;
}

} // namespace

TrackRequest parse_track_request(const std::vector<std::string>& operands,
                                 const std::vector<std::pair<std::string, std::string>>& options)
{
    // Exactly two operands, INPUT and OUTPUT.dat; anything else is a usage error.
    if (operands.size() != 2) {
        throw UsageError("track needs INPUT and OUTPUT.dat (" + std::to_string(operands.size()) +
                         " given)");
    }
    TrackRequest r;
    r.input = operands[0];
    r.output = operands[1];
    // --whole is found before the loop so that a --key given before it can still take frames
    // beyond the region table.
    r.whole = std::any_of(options.begin(), options.end(),
                          [](const auto& option) { return option.first == "--whole"; });
    for (const auto& [name, value] : options) {
        const std::string both = name + " " + value;
        if (name == "--key") {
            const TrackKey key = parse_key(value, r.whole);
            // Two keys clash only on the same frame with the same object name; unnamed keys share
            // the empty name.
            for (const TrackKey& k : r.keys) {
                if (k.frame == key.frame && k.name == key.name) {
                    throw UsageError("--key: frame " + std::to_string(key.frame) +
                                     " is given twice" +
                                     (key.name.empty() ? "" : " for " + key.name));
                }
            }
            r.keys.push_back(key);
        } else if (name == "--keys-from") {
            r.keys_from = file_name(name, value);
        } else if (name == "--effects") {
            r.effects = parse_effects(value);
        } else if (name == "--cell") {
            r.cell = number_in(name, value, 1, INT16_MAX);
        } else if (name == "--blur-level") {
            r.blur_level = number_in(name, value, 0, INT16_MAX);
        } else if (name == "--margin") {
            double m = 0;
            const char* end = value.data() + value.size();
            // from_chars must consume the whole text and give a finite value, so "5%" and "inf"
            // are refused.
            const auto [p, ec] = std::from_chars(value.data(), end, m);
            if (value.empty() || ec != std::errc() || p != end || !std::isfinite(m)) {
                throw UsageError("--margin \"" + value + "\": not a number");
            }
            // The margin is a percentage, from 0 to 1000.
            if (m < 0 || m > 1000) {
                throw UsageError(both + ": out of range (0 to 1000 percent)");
            }
            r.margin = m;
        } else if (name == "--from") {
            r.from = number_in(name, value, 0, INT_MAX);
        } else if (name == "--to") {
            r.to = number_in(name, value, 0, INT_MAX);
        } else if (name == "--regions") {
            r.base = file_name(name, value);
        } else if (name == "--faces") {
            r.faces = true;
        } else if (name == "--whole") {
        } else if (name == "--face-model") {
            r.face_model = file_name(name, value);
        } else if (name == "--review") {
            // The extension chooses the kind of review; anything other than .png or .mp4 is
            // refused.
            const std::string ext = lowercase_extension(value);
            if (ext != ".png" && ext != ".mp4") {
                throw UsageError("--review " + value +
                                 ": expected a .png file (contact sheet) or a .mp4 file (preview)");
            }
            r.review = value;
        } else {
            // The command line declares track's options and refuses any other.
            throw std::logic_error("parse_track_request: " + name + " is not an option of track");
        }
    }
    // Checks between options come after the loop, so the options' order on the command line does
    // not matter.
    if (!r.face_model.empty() && !r.faces) {
        throw UsageError("--face-model is the face detector of --faces, which is not given");
    }
    // Checked only when both are given; a single bound is checked against the video later, in
    // tracked_frames.
    if (r.from && r.to && *r.from > *r.to) {
        throw UsageError("--from " + std::to_string(*r.from) + " is after --to " +
                         std::to_string(*r.to));
    }
    return r;
}

} // namespace tools
