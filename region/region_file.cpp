#include <string.h>

#include "host/platform.h"
#include "region/region.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the region file is the table's raw image");

// The export goes to "<target>.vlptv-tmp" in the target's folder first and replaces the target
// only once the whole table is on disk.
static const char temp_suffix[] = ".vlptv-tmp";
#define TEMP_PATH_SIZE 1024

// An import lands here first, so that a read error leaves region_table untouched.
static unsigned char load_staging[REGION_FILE_BYTES];

int save_region_file(const char* path)
{
    char temp_path[TEMP_PATH_SIZE];
    const size_t length = strlen(path);
    if (length == 0 || length + sizeof temp_suffix > sizeof temp_path) {
        return 0;
    }
    memcpy(temp_path, path, length);
    memcpy(temp_path + length, temp_suffix, sizeof temp_suffix);

    FILE* f = fopen(temp_path, "wb");
    if (f == NULL) {
        return 0;
    }
    int ok = fwrite(region_table, sizeof(REGION), REGION_TABLE_SIZE, f) == REGION_TABLE_SIZE;
    ok = host_flush_file(f) && ok;
    ok = fclose(f) == 0 && ok;
    ok = ok && host_replace_file(temp_path, path);
    if (!ok) {
        remove(temp_path);
    }
    return ok;
}

// A file shorter than the table replaces the table's leading bytes (an incomplete last record
// included); of a longer one only the first REGION_FILE_BYTES count.
int load_region_file(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (f == NULL) {
        return 0;
    }
    const size_t length = fread(load_staging, 1, sizeof load_staging, f);
    const int ok = !ferror(f);
    fclose(f);
    if (!ok) {
        return 0;
    }
    memcpy(region_table, load_staging, length);
    return 1;
}
