/*
 * Provides the platform services for builds other than Windows: a written file is made durable
 * with fflush and then fsync, replaced through rename, and failure reports are only counted and
 * remembered.
 */
#include <unistd.h>

#include "host/platform.h"

static int file_failure_count = 0;
// Stays -1 until the first report, then holds the operation of the latest one.
static int last_file_failure = -1;

int host_flush_file(FILE* f) { return fflush(f) == 0 && fsync(fileno(f)) == 0; }

int host_replace_file(const char* from, const char* to) { return rename(from, to) == 0; }

void host_report_file_failure(HWND, int operation)
{
    file_failure_count++;
    last_file_failure = operation;
}

int host_file_failure_count(void) { return file_failure_count; }

int host_last_file_failure(void) { return last_file_failure; }
