/*
 * Turns a frame's flag bits into readable text by walking a fixed table of bit and name pairs, in
 * the order the Flag enum lists them.
 */
#include "tools/track/result.h"

#include <utility>

namespace tools::tracking {

std::string flag_names(unsigned flags)
{
    static const std::pair<unsigned, const char*> names[] = {
        {flag_lost, "lost"},
        {flag_cut, "cut"},
        {flag_one_way, "one direction"},
        {flag_looks_different, "looks different"},
        {flag_disagree, "trackers disagree"},
        {flag_other_object, "other object?"},
        {flag_large, "box over half the picture"},
        {flag_not_reached, "not reached"},
        {flag_outgrown, "object outside the box"},
        {flag_crossing, "heads overlap"}};
    std::string text;
    for (const auto& [bit, name] : names) {
        if (flags & bit) {
            // The comma goes before every name but the first, so a single flag gives just its
            // name.
            text += (text.empty() ? "" : ", ") + std::string(name);
        }
    }
    return text;
}

} // namespace tools::tracking
