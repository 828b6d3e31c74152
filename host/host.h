// The host's records and services as this plug-in uses them.
//
// Layouts follow the host's 32-bit binary interface field by field; the offsets the plug-in
// relies on are asserted below for the i686 build, where they must hold. Natively (64-bit
// Linux) the same declarations build with wider pointers, which is fine: there the host is our
// own simulator, compiled against these very declarations.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#else
// Stand-ins for the few Windows types and constants the plug-in names.
typedef int BOOL;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef void* HWND;
typedef void* HINSTANCE;
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_USER 0x0400
#define VK_SHIFT 0x10
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_RIGHT 0x27
#define __stdcall
#endif

#define WM_FILTER_IMPORT (WM_USER + 107)
#define WM_FILTER_EXPORT (WM_USER + 108)

#define FILTER_FLAG_EX_INFORMATION 0x00040000
#define FILTER_FLAG_IMPORT 0x10000000
#define FILTER_FLAG_EXPORT 0x20000000

// One pixel of the host's working image: y 0..4096 black to white, cb and cr -2048..2048
// (values outside occur and are tolerated).
struct PIXEL_YC {
    short y;
    short cb;
    short cr;
};

struct PIXEL {
    unsigned char b;
    unsigned char g;
    unsigned char r;
};

struct FILTER;

// The host's service table. Only the services this plug-in calls carry a signature; the rest
// keep their slots so that those land at the host's offsets.
struct EXFUNC {
    void* get_ycp_ofs;
    void* get_ycp;
    void* get_pixelp;
    void* get_audio;
    void* is_editing;
    BOOL (*is_saving)(void* editp);
    int (*get_frame)(void* editp);
    int (*get_frame_n)(void* editp);
    void* get_frame_size;
    int (*set_frame)(void* editp, int n);
    void* set_frame_n;
    void* copy_frame;
    void* copy_video;
    void* copy_audio;
    void* copy_clip;
    void* paste_clip;
    void* get_frame_status;
    void* set_frame_status;
    void* is_saveframe;
    void* is_keyframe;
    void* is_recompress;
    BOOL (*filter_window_update)(void* fp);
    void* is_filter_window_disp;
    void* get_file_info;
    void* get_config_name;
    void* is_filter_active;
    void* get_pixel_filtered;
    void* get_audio_filtered;
    void* get_select_frame;
    void* set_select_frame;
    BOOL (*rgb2yc)(PIXEL_YC* ycp, PIXEL* pixelp, int count);
    BOOL (*yc2rgb)(PIXEL* pixelp, PIXEL_YC* ycp, int count);
    BOOL (*dlg_get_load_name)(char* name, char* filter, char* def);
    BOOL (*dlg_get_save_name)(char* name, char* filter, char* def);
};

// The record the host passes to every callback for one frame.
struct FILTER_PROC_INFO {
    int flag;
    PIXEL_YC* ycp_edit;
    PIXEL_YC* ycp_temp;
    int w;
    int h;
    int max_w;
    int max_h;
    int frame;
    int frame_n;
    int org_w;
    int org_h;
    short* audiop;
    int audio_n;
    int audio_ch;
    PIXEL* pixelp;
    void* editp;
    int yc_size;
    int line_size;
    int reserve[8];
};

// The descriptor GetFilterTable returns and the record the host passes to every callback share
// this layout.
struct FILTER {
    int flag;
    int x;
    int y;
    char* name;
    int track_n;
    char** track_name;
    int* track_default;
    int* track_s;
    int* track_e;
    int check_n;
    char** check_name;
    int* check_default;
    BOOL (*func_proc)(FILTER* fp, FILTER_PROC_INFO* fpip);
    BOOL (*func_init)(FILTER* fp);
    BOOL (*func_exit)(FILTER* fp);
    BOOL (*func_update)(FILTER* fp, int status);
    BOOL (*func_WndProc)
    (HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp, FILTER* fp);
    int* track;
    int* check;
    void* ex_data_ptr;
    int ex_data_size;
    char* information;
    BOOL (*func_save_start)(FILTER* fp, int s, int e, void* editp);
    BOOL (*func_save_end)(FILTER* fp, void* editp);
    EXFUNC* exfunc;
    HWND hwnd;
    HINSTANCE dll_hinst;
    void* ex_data_def;
    BOOL (*func_is_saveframe)
    (FILTER* fp, void* editp, int saveno, int frame, int fps, int edit_flag, int inter);
    BOOL (*func_project_load)(FILTER* fp, void* editp, void* data, int size);
    BOOL (*func_project_save)(FILTER* fp, void* editp, void* data, int* size);
    BOOL (*func_modify_title)(FILTER* fp, void* editp, int frame, char* title, int max_title);
    char* dll_path;
    int reserve[2];
};
typedef FILTER FILTER_DLL;

static_assert(sizeof(PIXEL_YC) == 6 && offsetof(PIXEL_YC, cb) == 2 && offsetof(PIXEL_YC, cr) == 4);
static_assert(sizeof(PIXEL) == 3 && offsetof(PIXEL, g) == 1 && offsetof(PIXEL, r) == 2);

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BOOL) == 4);
static_assert(offsetof(FILTER, flag) == 0);
static_assert(offsetof(FILTER, x) == 4);
static_assert(offsetof(FILTER, y) == 8);
static_assert(offsetof(FILTER, name) == 12);
static_assert(offsetof(FILTER, track_n) == 16);
static_assert(offsetof(FILTER, track_name) == 20);
static_assert(offsetof(FILTER, track_default) == 24);
static_assert(offsetof(FILTER, track_s) == 28);
static_assert(offsetof(FILTER, track_e) == 32);
static_assert(offsetof(FILTER, check_n) == 36);
static_assert(offsetof(FILTER, check_name) == 40);
static_assert(offsetof(FILTER, check_default) == 44);
static_assert(offsetof(FILTER, func_proc) == 48);
static_assert(offsetof(FILTER, func_WndProc) == 64);
static_assert(offsetof(FILTER, track) == 68);
static_assert(offsetof(FILTER, check) == 72);
static_assert(offsetof(FILTER, ex_data_size) == 80);
static_assert(offsetof(FILTER, information) == 84);
static_assert(offsetof(FILTER, exfunc) == 96);
static_assert(offsetof(FILTER, hwnd) == 100);
static_assert(sizeof(FILTER) == 140);

static_assert(offsetof(FILTER_PROC_INFO, ycp_edit) == 4);
static_assert(offsetof(FILTER_PROC_INFO, ycp_temp) == 8);
static_assert(offsetof(FILTER_PROC_INFO, w) == 12);
static_assert(offsetof(FILTER_PROC_INFO, h) == 16);
static_assert(offsetof(FILTER_PROC_INFO, max_w) == 20);
static_assert(offsetof(FILTER_PROC_INFO, max_h) == 24);
static_assert(offsetof(FILTER_PROC_INFO, editp) == 60);

static_assert(offsetof(EXFUNC, is_saving) == 20);
static_assert(offsetof(EXFUNC, get_frame) == 24);
static_assert(offsetof(EXFUNC, get_frame_n) == 28);
static_assert(offsetof(EXFUNC, set_frame) == 36);
static_assert(offsetof(EXFUNC, filter_window_update) == 84);
static_assert(offsetof(EXFUNC, rgb2yc) == 120);
static_assert(offsetof(EXFUNC, yc2rgb) == 124);
static_assert(offsetof(EXFUNC, dlg_get_load_name) == 128);
static_assert(offsetof(EXFUNC, dlg_get_save_name) == 132);
#endif
