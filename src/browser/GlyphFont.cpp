#include "browser/GlyphFont.h"

#include "fonts/FontReader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <vector>

namespace {

// Outlines are kept for about this many glyphs: more than a screenful of
// cells, far fewer than a large face holds.
constexpr int keptOutlines = 2048;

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
            result.push_back(float(value) / 65536.0f);
        }
    }
    FT_Done_MM_Var(face->glyph->library, axes);
    return result;
}

struct PathBuilder {
    QPainterPath path;
    double scale = 1;
};

PathBuilder& builder(void* data) {
    return *static_cast<PathBuilder*>(data);
}

void moveTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    PathBuilder& b = builder(data);
    b.path.moveTo(x * b.scale, y * b.scale);
}

void lineTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    PathBuilder& b = builder(data);
    b.path.lineTo(x * b.scale, y * b.scale);
}

void quadraticTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
    PathBuilder& b = builder(data);
    b.path.quadTo(cx * b.scale, cy * b.scale, x * b.scale, y * b.scale);
}

void cubicTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
             float y, void*) {
    PathBuilder& b = builder(data);
    b.path.cubicTo(c1x * b.scale, c1y * b.scale, c2x * b.scale, c2y * b.scale, x * b.scale, y * b.scale);
}

void closePath(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
    builder(data).path.closeSubpath();
}

// The drawing callbacks, made once and never changed.
hb_draw_funcs_t* drawFunctions() {
    static hb_draw_funcs_t* functions = [] {
        hb_draw_funcs_t* made = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(made, moveTo, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(made, lineTo, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(made, quadraticTo, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(made, cubicTo, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(made, closePath, nullptr, nullptr);
        hb_draw_funcs_make_immutable(made);
        return made;
    }();
    return functions;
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
    outlines_.setMaxCost(keptOutlines);
    FT_Face handle = face_.handle();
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
    PathBuilder built;
    built.scale = unitsToPoints_;
    built.path.setFillRule(Qt::WindingFill);
    hb_font_get_glyph_shape(shaper_->font.get(), glyph, drawFunctions(), &built);
    outlines_.insert(glyph, new QPainterPath(built.path));
    return built.path;
}
