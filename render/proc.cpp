#include "plugin/descriptor.h"
#include "region/region.h"

// The host reports frame counts as int; a video this long does not fit the region table.
#define MAX_FRAME_COUNT REGION_TABLE_SIZE

BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip)
{
    if (fp->exfunc->get_frame_n(fpip->editp) >= MAX_FRAME_COUNT) {
        return 1;
    }
    if (table_pending) {
        init_region_table(fpip);
        table_pending = 0;
    }
    return 1;
}
