// The filter's descriptor and its control tables: static data the host reads and the plug-in
// never changes.
#pragma once

#include "host/host.h"
#include "plugin/controls.h"

#define FILTER_DESCRIPTOR_FLAG                                                                     \
    (FILTER_FLAG_EXPORT | FILTER_FLAG_IMPORT | FILTER_FLAG_EX_INFORMATION)

extern FILTER_DLL filter_table;

// Track bounds, also used by the window's key commands so that keys and track bars agree.
extern int track_s[TRACK_N];
extern int track_e[TRACK_N];

extern "C" FILTER_DLL* __stdcall GetFilterTable(void);

// The two callbacks the descriptor carries.
BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip);
BOOL func_WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp, FILTER* fp);
