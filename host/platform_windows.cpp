#include <io.h>

#include "host/platform.h"

int host_flush_file(FILE* f) { return fflush(f) == 0 && _commit(_fileno(f)) == 0; }

int host_replace_file(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// "べーるぱっち"
static const char report_title[] = "\202\327\201[\202\351\202\317\202\301\202\277";

// The texts are code page 932 whatever the system's own code page is, so they are shown
// through the wide-character message box.
void host_report_file_failure(HWND owner, int operation)
{
    wchar_t text[128];
    wchar_t title[16];
    if (MultiByteToWideChar(932, 0, host_file_failure_text(operation), -1, text, 128) == 0 ||
        MultiByteToWideChar(932, 0, report_title, -1, title, 16) == 0) {
        return;
    }
    MessageBoxW(owner, text, title, MB_OK | MB_ICONWARNING);
}
