/*
 * Builds the static descriptor the host fetches through GetFilterTable. It holds the filter's name
 * and information texts, six slider labels with defaults and bounds, ten check labels with
 * defaults, and the processing and window callbacks; every other callback slot is null.
 */
#include "plugin/descriptor.h"

// All texts are Shift-JIS (code page 932) bytes; the readable text stands beside each one.

// "べーるぱっち for AviUtl Plugin <ビデオ>"
static char filter_name[] =
    "\202\327\201[\202\351\202\317\202\301\202\277 for AviUtl Plugin <\203r\203f\203I>";
// "べーるぱっち for AviUtl Plugin <ビデオ> (VLPT-V) version 0.01 by VLPT-V developers"
static char filter_information[] =
    "\202\327\201[\202\351\202\317\202\301\202\277 for AviUtl Plugin <\203r\203f\203I> (VLPT-V) "
    "version 0.01 by VLPT-V developers";

// These are writable arrays rather than literals because the descriptor's label fields are
// non-const char pointers.
static char track_label_x[] = "x";
static char track_label_y[] = "y";
static char track_label_width[] = "width";
static char track_label_height[] = "height";
static char track_label_cell[] = "\217\254\227\314\210\346";            // "小領域"
static char track_label_blur_level[] = "\202\332\202\251\202\265\223x"; // "ぼかし度"

// The order must follow the TRACK_ indices, because the host's track array is read by those
// indices.
static char* track_name[TRACK_N] = {
    track_label_x,      track_label_y,    track_label_width,
    track_label_height, track_label_cell, track_label_blur_level,
};
// Each default lies inside its slider's range, for example width 20 within 10..300 and cell 8
// within 2..16.
static int track_default[TRACK_N] = {0, 0, 20, 50, 8, 1};
// These are not static because the key commands read the same bounds. They are copied from
// TRACK_MIN and TRACK_MAX because the descriptor takes non-const int pointers.
int track_s[TRACK_N] = {TRACK_MIN[0], TRACK_MIN[1], TRACK_MIN[2],
                        TRACK_MIN[3], TRACK_MIN[4], TRACK_MIN[5]};
int track_e[TRACK_N] = {TRACK_MAX[0], TRACK_MAX[1], TRACK_MAX[2],
                        TRACK_MAX[3], TRACK_MAX[4], TRACK_MAX[5]};

static char check_label_write[] = "write";
static char check_label_auto_write[] = "auto-write";
static char check_label_auto_read[] = "auto-read";
static char check_label_preview[] = "\203v\203\214\203r\203\205\201[";      // "プレビュー"
static char check_label_show_region[] = "\227\314\210\346\225\134\216\246"; // "領域表示"
static char check_label_enable[] = "\203t\203B\203\213\203^\227L\214\370";  // "フィルタ有効"
static char check_label_mosaic[] = "\221\343\225\134\222l";                 // "代表値"
static char check_label_blur[] = "\202\332\202\251\202\265";                // "ぼかし"
static char check_label_black[] = "\215\225\223h\202\350";                  // "黒塗り"
static char check_label_invert[] = "\224\275\223]";                         // "反転"

// The order follows the CHECK_ indices; entries 5 to 9 mirror a region's flag bits.
static char* check_name[CHECK_N] = {
    check_label_write,       check_label_auto_write, check_label_auto_read, check_label_preview,
    check_label_show_region, check_label_enable,     check_label_mosaic,    check_label_blur,
    check_label_black,       check_label_invert,
};
// Write and the four effects start off, so a new region is enabled with no effect chosen.
static int check_default[CHECK_N] = {0, 1, 1, 1, 1, 1, 0, 0, 0, 0};

// The initializer is positional, so values land by FILTER's field order; the eleven nulls after
// the information text reach dll_path.
FILTER_DLL filter_table = {
    FILTER_DESCRIPTOR_FLAG,
    200,
    200,
    filter_name,
    TRACK_N,
    track_name,
    track_default,
    track_s,
    track_e,
    CHECK_N,
    check_name,
    check_default,
    func_proc,
    nullptr,
    nullptr,
    nullptr,
    func_WndProc,
    nullptr,
    nullptr,
    nullptr,
    0,
    filter_information,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    {0, 0},
};

// Every call returns the same static table.
extern "C" FILTER_DLL* __stdcall GetFilterTable(void) { return &filter_table; }
