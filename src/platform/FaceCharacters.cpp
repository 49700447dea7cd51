#include "platform/FaceCharacters.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace FontFace {

std::vector<std::pair<char32_t, unsigned>> characterMap(const Face& face) {
    FT_Face handle = face.handle();
    std::vector<std::pair<char32_t, unsigned>> map;
    if (handle == nullptr) {
        return map;
    }
    if (handle->charmap == nullptr) {
        // FreeType selects a Unicode map by itself; a symbol font has only
        // the Windows symbol map, whose codes are the font's characters.
        for (int i = 0; i < handle->num_charmaps; ++i) {
            if (handle->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) {
                FT_Set_Charmap(handle, handle->charmaps[i]);
                break;
            }
        }
        if (handle->charmap == nullptr) {
            return map;
        }
    }
    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(handle, &glyph);
    while (glyph != 0) {
        map.emplace_back(char32_t(code), unsigned(glyph));
        code = FT_Get_Next_Char(handle, code, &glyph);
    }
    // Format 14 and odd subtables can list codes out of order.
    std::sort(map.begin(), map.end());
    map.erase(std::unique(map.begin(), map.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              map.end());
    return map;
}

QString glyphName(const Face& face, unsigned glyph) {
    FT_Face handle = face.handle();
    if (handle == nullptr || !FT_HAS_GLYPH_NAMES(handle) || glyph >= FT_UInt(handle->num_glyphs)) {
        return {};
    }
    char buffer[256] = {};
    if (FT_Get_Glyph_Name(handle, glyph, buffer, sizeof buffer) != 0) {
        return {};
    }
    return QString::fromLatin1(buffer);
}

} // namespace FontFace
