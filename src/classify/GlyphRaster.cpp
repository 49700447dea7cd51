/*
 * Turns one glyph of a FreeType face into a box, a gray bitmap and runs of ink. Both box and fill
 * load the glyph afresh into the face's one glyph slot, so each call replaces the outline an
 * earlier one left there. To leave that slot's outline unchanged, fill moves the points of its own
 * copy into raster space and has FreeType render the copy into the pixels the Raster owns. inkRuns
 * knows nothing of fonts and works on any evenly spaced samples.
 */
#include "classify/GlyphRaster.h"

#include "platform/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

namespace GlyphRaster {

namespace {

bool loadOutline(FT_Face face, unsigned glyph) {
    return face != nullptr && glyph != 0 && FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
           face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0;
}

// Owns a copy of a glyph outline.
struct OutlineCopy {
    FT_Library library = nullptr;
    FT_Outline outline{};
    // Set only once FT_Outline_New has succeeded, so an early return never frees an outline that
    // was not allocated.
    bool made = false;
    ~OutlineCopy() {
        if (made) {
            FT_Outline_Done(library, &outline);
        }
    }
};

} // namespace

std::optional<Box> box(const FontFace::Face& font, unsigned glyph) {
    FT_Face face = font.handle();
    if (!loadOutline(face, glyph)) {
        return std::nullopt;
    }
    FT_BBox cbox{};
    FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
    return Box{cbox.xMin / 64.0, cbox.yMin / 64.0, (cbox.xMax - cbox.xMin) / 64.0, (cbox.yMax - cbox.yMin) / 64.0};
}

std::optional<Raster> fill(const FontFace::Face& font, unsigned glyph, const Box& box, double scale, double offsetX,
                           double offsetY, int width, int height) {
    FT_Face face = font.handle();
    if (width <= 0 || height <= 0 || !loadOutline(face, glyph)) {
        return std::nullopt;
    }
    OutlineCopy copy;
    copy.library = face->glyph->library;
    const FT_Outline& source = face->glyph->outline;
    if (FT_Outline_New(copy.library, FT_UInt(source.n_points), source.n_contours, &copy.outline) != 0) {
        return std::nullopt;
    }
    copy.made = true;
    if (FT_Outline_Copy(&source, &copy.outline) != 0) {
        return std::nullopt;
    }
    copy.outline.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;
    for (int i = 0; i < copy.outline.n_points; ++i) {
        FT_Vector& point = copy.outline.points[i];
        // FreeType counts 64 units to a point, and to a pixel when rendering. With a box minimum
        // of 1, scale 10 and offset 10, x = 128 is 2 points, lands at pixel 20 and is stored as
        // 1280.
        const double x = (point.x / 64.0 - box.minX) * scale + offsetX;
        const double y = (point.y / 64.0 - box.minY) * scale + offsetY;
        point.x = FT_Pos(std::llround(x * 64));
        point.y = FT_Pos(std::llround(y * 64));
    }

    Raster raster{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height), 0)};
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = width; // row 0 is the top row
    bitmap.buffer = raster.pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(copy.library, &copy.outline, &bitmap) != 0) {
        return std::nullopt;
    }
    return raster;
}

std::vector<Run> inkRuns(const std::uint8_t* first, int count, int stride) {
    std::vector<Run> runs;
    int index = 0;
    // Widened before the multiplication, so a large index times the stride does not overflow int.
    const auto at = [&](int i) { return first[std::ptrdiff_t(i) * stride]; };
    while (index < count) {
        if (at(index) < 128) {
            ++index;
            continue;
        }
        const int start = index;
        while (index < count && at(index) >= 128) {
            ++index;
        }
        // Samples 0, 200, 255, 0, 130 give the runs {1, 2} and {4, 1}.
        runs.push_back({start, index - start});
    }
    return runs;
}

} // namespace GlyphRaster
