/*
 * Turns a glyph's contours into a QPainterPath by letting HarfBuzz walk them. shape() passes a
 * Builder on its own stack as the draw data, and each callback scales its points and appends one
 * segment to that Builder's path. The callback table is shared by all calls but holds nothing
 * about a glyph.
 */
#include "render/GlyphOutline.h"

#include <hb.h>

namespace GlyphOutline {
namespace {

struct Builder {
    QPainterPath path;
    double scale = 1;
};

Builder& builder(void* data) { return *static_cast<Builder*>(data); }

void moveTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    Builder& b = builder(data);
    // Scaled in double with no flip of y: at scale 0.5 the point (100, 700) becomes (50, 350).
    b.path.moveTo(x * b.scale, y * b.scale);
}

void lineTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    Builder& b = builder(data);
    b.path.lineTo(x * b.scale, y * b.scale);
}

void quadraticTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
    Builder& b = builder(data);
    b.path.quadTo(cx * b.scale, cy * b.scale, x * b.scale, y * b.scale);
}

void cubicTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
             float y, void*) {
    Builder& b = builder(data);
    b.path.cubicTo(c1x * b.scale, c1y * b.scale, c2x * b.scale, c2y * b.scale, x * b.scale, y * b.scale);
}

void closePath(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { builder(data).path.closeSubpath(); }

// The drawing callbacks, made once and never changed.
hb_draw_funcs_t* drawFunctions() {
    // A static local is initialised once even when threads arrive together; the table is then kept
    // until the process ends.
    static hb_draw_funcs_t* functions = [] {
        hb_draw_funcs_t* made = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(made, moveTo, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(made, lineTo, nullptr, nullptr);
        // Without this callback HarfBuzz would send quadratic curves to cubicTo as cubics.
        hb_draw_funcs_set_quadratic_to_func(made, quadraticTo, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(made, cubicTo, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(made, closePath, nullptr, nullptr);
        hb_draw_funcs_make_immutable(made);
        return made;
    }();
    return functions;
}

} // namespace

QPainterPath shape(hb_font_t* font, unsigned glyph, double scale) {
    Builder built;
    built.scale = scale;
    // QPainterPath starts with odd-even filling, which would leave holes where contours overlap.
    built.path.setFillRule(Qt::WindingFill);
    // A glyph without contours calls nothing back, so the path stays empty.
    hb_font_get_glyph_shape(font, glyph, drawFunctions(), &built);
    return built.path;
}

} // namespace GlyphOutline
