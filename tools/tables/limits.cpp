/*
 * Decides where an entry reaches past the plug-in: overreach clips the entry's right and bottom
 * ends to the picture and compares them with the rectangle caps for any effect, and with the
 * mosaic caps for mosaic entries; overreach_text turns the result into a comma-joined phrase for
 * warnings.
 */
#include "tools/tables/limits.h"

#include <algorithm>

namespace tools {

const char reach_text[] = "the plug-in masks only inside columns 0..863 and rows 0..575 (its "
                          "mosaic inside 639 x 479)";

const char whole_hint[] = "; --whole masks them too (the saved video then differs from what "
                          "AviUtl saves)";

Overreach overreach(const REGION& e, int width, int height)
{
    const int x1 = std::min(e.x + e.width, width), y1 = std::min(e.y + e.height, height);
    const bool mosaic = (e.flags & REGION_MOSAIC) != 0;
    Overreach o;
    o.columns = x1 > reach_x_end;
    o.rows = y1 > reach_y_end;
    // Set only when the rectangle cap is not already passed, so each axis reports at most one
    // reason.
    o.mosaic_columns = mosaic && !o.columns && x1 > mosaic_x_end;
    o.mosaic_rows = mosaic && !o.rows && y1 > mosaic_y_end;
    return o;
}

std::string overreach_text(const Overreach& o)
{
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (o.columns) {
        // The printed number is the last column still reached, one less than the end.
        add("past column " + std::to_string(reach_x_end - 1));
    } else if (o.mosaic_columns) {
        add("mosaic past column " + std::to_string(mosaic_x_end - 1));
    }
    if (o.rows) {
        add("past row " + std::to_string(reach_y_end - 1));
    } else if (o.mosaic_rows) {
        add("mosaic past row " + std::to_string(mosaic_y_end - 1));
    }
    return text;
}

} // namespace tools
