#include <string.h>

#include "host/platform.h"
#include "plugin/descriptor.h"
#include "region/region.h"
#include "window/window.h"

// Follows the Shift key as the settings window sees it: set by its key-down, cleared by its
// key-up, never read from the keyboard's state.
int shift_down = 0;
// Toggled by Space: the letter keys move by 8 pixels while set, by 1 while clear.
int coarse_step = 0;

#define VK_E 0x45
#define VK_D 0x44
#define VK_S 0x53
#define VK_F 0x46

static const char default_file_name[] = "VLPT-V.dat";
static const char file_filter[] = "*.*";

static void go_to_frame(void* editp, FILTER* fp, int frame)
{
    current_frame = frame;
    current_frame = fp->exfunc->set_frame(editp, current_frame);
}

// Moves one track value by delta and bounds it on the side of the movement only, so a value
// already beyond the other bound stays there.
static void move_track(FILTER* fp, int index, int delta)
{
    // Wide arithmetic: a host value near the int limits moves without overflowing, and the
    // bound then brings it back into int range.
    long long value = (long long)fp->track[index] + delta;
    if (delta < 0 && value < track_s[index]) {
        value = track_s[index];
    }
    if (delta > 0 && value > track_e[index]) {
        value = track_e[index];
    }
    fp->track[index] = (int)value;
    fp->exfunc->filter_window_update(fp);
}

static void key_down(WPARAM key, void* editp, FILTER* fp)
{
    const int step = coarse_step ? 8 : 1;
    switch (key) {
    case VK_SHIFT:
        shift_down = 1;
        break;
    case VK_SPACE:
        coarse_step = 1 - coarse_step;
        break;
    case VK_LEFT:
        go_to_frame(editp, fp, current_frame - 1);
        break;
    case VK_RIGHT:
        go_to_frame(editp, fp, current_frame + 1);
        break;
    case VK_E:
        move_track(fp, shift_down ? TRACK_HEIGHT : TRACK_Y, -step);
        break;
    case VK_D:
        move_track(fp, shift_down ? TRACK_HEIGHT : TRACK_Y, step);
        break;
    case VK_S:
        move_track(fp, shift_down ? TRACK_WIDTH : TRACK_X, -step);
        break;
    case VK_F:
        move_track(fp, shift_down ? TRACK_WIDTH : TRACK_X, step);
        break;
    default:
        break;
    }
}

// Asks the host's dialog for a path and loads or saves the table there. A cancelled dialog
// does nothing; a failed load or save is reported to the user.
static void transfer_region_file(HWND hwnd, FILTER* fp, int operation)
{
    char name[FILE_NAME_BUFFER] = {0};
    char filter[FILE_NAME_BUFFER] = {0};
    char def[FILE_NAME_BUFFER] = {0};
    memcpy(filter, file_filter, sizeof file_filter);
    memcpy(def, default_file_name, sizeof default_file_name);

    const int import = operation == REGION_FILE_IMPORT;
    BOOL(*dialog)
    (char*, char*, char*) = import ? fp->exfunc->dlg_get_load_name : fp->exfunc->dlg_get_save_name;
    if (!dialog(name, filter, def)) {
        return;
    }
    name[FILE_NAME_BUFFER - 1] = 0;
    const int ok = import ? load_region_file(name) : save_region_file(name);
    if (!ok) {
        host_report_file_failure(hwnd, operation);
    }
}

BOOL func_WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM, void* editp, FILTER* fp)
{
    switch (message) {
    case WM_KEYDOWN:
        key_down(wparam, editp, fp);
        return 1;
    case WM_KEYUP:
        if (wparam == VK_SHIFT) {
            shift_down = 0;
        }
        return 0;
    case WM_FILTER_IMPORT:
        transfer_region_file(hwnd, fp, REGION_FILE_IMPORT);
        return 0;
    case WM_FILTER_EXPORT:
        transfer_region_file(hwnd, fp, REGION_FILE_EXPORT);
        return 0;
    default:
        return 0;
    }
}
