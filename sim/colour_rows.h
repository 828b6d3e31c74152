// Rows of pixels converted between 8-bit RGB and the host's scale, with the same values as
// rgb_to_yc and yc_to_rgb pixel by pixel (sim/colour.h), eight pixels at a time where the
// processor has AVX2 (x86-64 only; chosen when the program runs), pixel by pixel elsewhere.
//
// The vector form computes every channel as one rounded quotient. The numerators are whole
// numbers that the vector form holds exactly (in 32-bit lanes, or in doubles below 2^53); a
// quotient whose divisor needs more than 32 bits of product is taken as
// trunc((numerator + 1/2) * (1 / divisor)) in doubles: with an odd divisor (luma, colour
// differences) or a numerator half-way between whole numbers and an even divisor (g), the exact
// quotient is never a whole number and lies at least 1 / (2 divisor) from one, far more than the
// error of the two roundings of that product. tests/colour_proof.cpp checks the vector form
// against the per-pixel form over every input of each channel.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sim::colour_rows {

enum class Form {
    pixels, // the per-pixel functions in a loop
    avx2,   // eight pixels at a time
};

// The fastest form this processor runs.
Form best_form();
// Whether this processor can run form.
bool can_run(Form form);

// n pixels given as R, G, B bytes (3 n bytes) into n host pixels, and back. Reads and writes
// nothing outside the n pixels; any alignment.
void rgb_to_yc(Form form, const unsigned char* rgb, PIXEL_YC* out, int n);
void yc_to_rgb(Form form, const PIXEL_YC* in, unsigned char* rgb, int n);
// The same with four bytes a pixel, R, G, B and alpha: alpha is not read, and left as it is.
void rgba_to_yc(Form form, const unsigned char* rgba, PIXEL_YC* out, int n);
void yc_to_rgba(Form form, const PIXEL_YC* in, unsigned char* rgba, int n);

// g of the n sums w (each a value of colour_detail::green_sum for 16-bit y, cb, cr), computed
// as yc_to_rgb computes it from the pixel's w: the proof runs it over every such w.
void green_of_sums(Form form, const int64_t* w, unsigned char* g, int n);

} // namespace sim::colour_rows
