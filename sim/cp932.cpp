/*
 * Converts host text to UTF-8 with one iconv call into a buffer sized up front, answering a fixed
 * marker whenever iconv reports an error.
 */
#include "sim/cp932.h"

#include <iconv.h>

namespace sim {

std::string from_cp932(const char* text)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string in(text), out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) {
        return "<not CP932>";
    }
    // dst_left counts the bytes never written, so this trims the unused tail.
    out.resize(out.size() - dst_left);
    return out;
}

} // namespace sim
