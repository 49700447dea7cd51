/*
 * Opens a font face at a fixed size and hands out glyph boxes and outlines in points. FreeType
 * supplies the line metrics and the variation settings; a HarfBuzz font built on the same face
 * yields the outlines, which are kept in a cost-limited cache. outline() is const but writes to
 * that cache, so const calls from two threads can collide.
 */
#include "browser/GlyphFont.h"

#include "fonts/FontReader.h"
#include "render/GlyphOutline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <vector>

namespace {

// What a kept outline costs, in bytes.
int outlineBytes(const QPainterPath& path) {
    // With 24-byte elements, a path of 40 costs 64 + 960 = 1024, so 2048 such outlines fill the 2
    // MiB limit.
    return 64 + path.elementCount() * int(sizeof(QPainterPath::Element));
}

struct HarfBuzzFont {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};

struct HarfBuzzFace {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};

// The face's position on its variation axes, as FreeType has it.
std::vector<float> designCoordinates(FT_Face face) {
    FT_MM_Var* axes = nullptr;
    if (!FT_HAS_MULTIPLE_MASTERS(face) || FT_Get_MM_Var(face, &axes) != 0) {
        return {};
    }
    std::vector<FT_Fixed> fixed(axes->num_axis);
    std::vector<float> result;
    if (FT_Get_Var_Design_Coordinates(face, axes->num_axis, fixed.data()) == 0) {
        for (const FT_Fixed value : fixed) {
            // FreeType gives 16.16 fixed point: 26214400 / 65536 = 400.
            result.push_back(float(value) / 65536.0f);
        }
    }
    // FT_Get_MM_Var allocated the axes, so they are released here whether or not the coordinates
    // could be read.
    FT_Done_MM_Var(face->glyph->library, axes);
    return result;
}

} // namespace

struct GlyphFont::Shaper {
    std::unique_ptr<hb_font_t, HarfBuzzFont> font;
};

std::shared_ptr<GlyphFont> GlyphFont::open(const QString& path, int faceIndex) {
    std::optional<FontFace::Face> face = FontReader::font(path, faceIndex, size);
    if (!face) {
        return nullptr;
    }
    return std::make_shared<GlyphFont>(std::move(*face));
}

GlyphFont::GlyphFont(FontFace::Face face) : face_(std::move(face)), shaper_(std::make_unique<Shaper>()) {
    outlines_.setMaxCost(keptOutlineByteLimit);
    FT_Face handle = face_.handle();
    // The fallback to 1000 avoids a division by zero. At 1000 units, unitsToPoints_ is 0.1 and an
    // ascender of 800 becomes 80 points.
    const double unitsPerEm = handle->units_per_EM > 0 ? handle->units_per_EM : 1000;
    unitsToPoints_ = size / unitsPerEm;
    ascent_ = std::abs(double(handle->ascender)) * unitsToPoints_;
    descent_ = std::abs(double(handle->descender)) * unitsToPoints_;
    // HarfBuzz reads the face's tables through FreeType and draws its
    // outlines itself, in font units (scaled here), at the face's variation.
    const std::unique_ptr<hb_face_t, HarfBuzzFace> tables(hb_ft_face_create_referenced(handle));
    shaper_->font.reset(hb_font_create(tables.get()));
    hb_font_set_scale(shaper_->font.get(), int(unitsPerEm), int(unitsPerEm));
    const std::vector<float> coordinates = designCoordinates(handle);
    if (!coordinates.empty()) {
        hb_font_set_var_coords_design(shaper_->font.get(), coordinates.data(), unsigned(coordinates.size()));
    }
}

// Defined here because Shaper is incomplete in the header, where unique_ptr could not delete it.
GlyphFont::~GlyphFont() = default;

int GlyphFont::glyphCount() const {
    return face_.glyphCount();
}

QRectF GlyphFont::bounds(unsigned glyph) const {
    const std::optional<FontFace::GlyphMetrics> metrics = face_.glyphMetrics(glyph);
    return metrics ? metrics->bounds : QRectF();
}

QPainterPath GlyphFont::outline(unsigned glyph) const {
    if (const QPainterPath* kept = outlines_.object(glyph)) {
        return *kept;
    }
    const QPainterPath path = GlyphOutline::shape(shaper_->font.get(), glyph, unitsToPoints_);
    // The cache owns the copy and deletes it at once if it costs more than the limit, so the local
    // path is returned, not the cached one.
    outlines_.insert(glyph, new QPainterPath(path), outlineBytes(path));
    return path;
}

std::int64_t GlyphFont::keptOutlineBytes() const { return outlines_.totalCost(); }
