// What the plug-in can mask, for everything outside it: the effect flags of an entry and how
// far into a frame the plug-in reaches (render/reach.h, shared with the plug-in itself).
#pragma once

#include <cstdint>
#include <string>

#include "plugin/controls.h"
#include "region/region.h"
#include "render/reach.h"

namespace tools {

// The effect bits of REGION::flags, and every bit that carries a meaning.
inline constexpr uint32_t effect_flags = REGION_MOSAIC | REGION_BLUR | REGION_BLACK | REGION_INVERT;
inline constexpr uint32_t meaningful_flags = REGION_ENABLE | effect_flags;

// The values an entry's field may take when the tools write it (the editor's API): the cell
// size and the blur passes within the filter's sliders; the position from the sliders' least
// (0) up to what the table holds, since a box is drawn or tracked anywhere in a picture larger
// than the sliders reach; the size at least 1 (a box), up to what the table holds.
struct FieldRange {
    int min = 0, max = 0;
};
inline constexpr FieldRange entry_x_range{TRACK_MIN[TRACK_X], INT16_MAX};
inline constexpr FieldRange entry_y_range{TRACK_MIN[TRACK_Y], INT16_MAX};
inline constexpr FieldRange entry_width_range{1, INT16_MAX};
inline constexpr FieldRange entry_height_range{1, INT16_MAX};
inline constexpr FieldRange entry_cell_range{TRACK_MIN[TRACK_CELL], TRACK_MAX[TRACK_CELL]};
inline constexpr FieldRange entry_blur_range{TRACK_MIN[TRACK_BLUR_LEVEL],
                                             TRACK_MAX[TRACK_BLUR_LEVEL]};

// The plug-in's rectangle ends at column 864 and row 576 at the latest; its mosaic before
// column 639 and row 479.
inline constexpr int reach_x_end = RECT_X_END_CAP, reach_y_end = RECT_Y_END_CAP;
inline constexpr int mosaic_x_end = MOSAIC_X_END, mosaic_y_end = MOSAIC_Y_END;

// "the plug-in masks only inside columns 0..863 and rows 0..575 (its mosaic inside 639 x 479)".
extern const char reach_text[];
// "; --whole masks them too (the saved video then differs from what AviUtl saves)": what a
// warning about the reach adds.
extern const char whole_hint[];

// True when the entry makes the plug-in change the picture: enabled with an effect.
inline bool masks(const REGION& e) { return (e.flags & REGION_ENABLE) && (e.flags & effect_flags); }

// Where an entry reaches past the plug-in in a picture of width x height: its rectangle,
// clipped to the picture, ends past the rectangle's caps (any effect) or past the mosaic's
// (with the mosaic).
struct Overreach {
    bool columns = false, rows = false;               // past column 863 or row 575
    bool mosaic_columns = false, mosaic_rows = false; // the mosaic past column 638 or row 478
    bool any() const { return columns || rows || mosaic_columns || mosaic_rows; }
};
Overreach overreach(const REGION& e, int width, int height);

// "past column 863, mosaic past row 478" for an Overreach; empty when there is none.
std::string overreach_text(const Overreach& o);

} // namespace tools
