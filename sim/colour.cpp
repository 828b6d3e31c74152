#include "sim/colour.h"

#include "sim/colour_rows.h"

namespace sim {

// The fastest form this processor runs (sim/colour_rows.h), the same values in every form.
void rgb_to_yc_row(const unsigned char* rgb, PIXEL_YC* out, int n)
{
    colour_rows::rgb_to_yc(colour_rows::best_form(), rgb, out, n);
}

void yc_to_rgb_row(const PIXEL_YC* in, unsigned char* rgb, int n)
{
    colour_rows::yc_to_rgb(colour_rows::best_form(), in, rgb, n);
}

} // namespace sim
