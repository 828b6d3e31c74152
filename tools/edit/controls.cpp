/*
 * Builds the page's control list from the filter's descriptor table: tracks from index 0 and check
 * boxes from CHECK_FIRST_FLAG on, with labels turned from CP932 into UTF-8 and English labels
 * taken alongside.
 */
#include "tools/edit/controls.h"

#include "plugin/controls.h"
#include "plugin/descriptor.h"
#include "sim/cp932.h"

namespace tools::edit {

Controls filter_controls()
{
    // These English labels pair with the descriptor's slots by index, so their order must follow
    // the descriptor's.
    static const char* const track_names[TRACK_N] = {"x",      "y",         "width",
                                                     "height", "cell size", "blur passes"};
    static const char* const check_names[CHECK_N - CHECK_FIRST_FLAG] = {"enabled", "mosaic", "blur",
                                                                        "black", "invert"};
    const FILTER_DLL* d = GetFilterTable();
    Controls c;
    for (int i = 0; i < TRACK_N; i++) {
        c.tracks.push_back(Control{sim::from_cp932(d->track_name[i]), track_names[i], d->track_s[i],
                                   d->track_e[i], d->track_default[i]});
    }
    for (int i = CHECK_FIRST_FLAG; i < CHECK_N; i++) {
        c.checks.push_back(Control{sim::from_cp932(d->check_name[i]),
                                   check_names[i - CHECK_FIRST_FLAG], 0, 1, d->check_default[i]});
    }
    return c;
}

} // namespace tools::edit
