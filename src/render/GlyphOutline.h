#pragma once

#include <QPainterPath>

struct hb_font_t;

namespace GlyphOutline {

// The outline of a glyph as HarfBuzz draws it for the font (at its axis
// values), in the font's units times `scale`, y going up, winding fill.
// Safe from any thread for an immutable font.
QPainterPath shape(hb_font_t* font, unsigned glyph, double scale = 1);

} // namespace GlyphOutline
