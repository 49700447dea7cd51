#pragma once

#include "platform/FontFace.h"

#include <QString>

#include <utility>
#include <vector>

// The character map and glyph names of a face: what the glyph catalog and the
// glyph coverage of the library read.
namespace FontFace {

// Every character that the face maps to a glyph other than 0, ascending, with
// its glyph. Reads the face's Unicode map; a symbol font without one is read
// through its symbol map.
std::vector<std::pair<char32_t, unsigned>> characterMap(const Face& face);

// The glyph's name in the font; empty when the font has none for it.
QString glyphName(const Face& face, unsigned glyph);

} // namespace FontFace
