// What the plug-in needs of the operating system beyond the host's service table: making a
// written file durable, putting it in place of another, and telling the user that a region
// file could not be read or written.
#pragma once

#include <stdio.h>

#include "host/host.h"

enum {
    REGION_FILE_IMPORT = 0,
    REGION_FILE_EXPORT = 1,
};

// Flushes f's buffers and the system's cache for it to disk. Nonzero on success.
int host_flush_file(FILE* f);

// Puts the file at from in place of the file at to (replacing it if it exists). Nonzero on
// success; on failure both files are as they were.
int host_replace_file(const char* from, const char* to);

// The message shown when an import or export failed, Shift-JIS (code page 932) bytes.
const char* host_file_failure_text(int operation);

// Tells the user that an import or export failed. On Windows a message box owned by the filter
// window; natively the report is kept for host_file_failure_count and host_last_file_failure.
void host_report_file_failure(HWND owner, int operation);

#ifndef _WIN32
int host_file_failure_count(void);
int host_last_file_failure(void);
#endif
