/*
 * Paints a glyph as a filled vector path: GlyphTexts::place() picks scale and position, the
 * painter is moved there, and the font's outline is drawn. GlyphCanvasView shares ownership of the
 * font given to show() and repaints its glyph through the same draw() on a rounded card.
 */
#include "browser/GlyphCanvas.h"

#include "theme/ActiveTheme.h"
#include "browser/GlyphTexts.h"

#include <QPainter>

namespace GlyphCanvas {

void draw(QPainter& painter, const GlyphFont& font, unsigned glyph, const QRectF& rect, const QColor& ink) {
    const std::optional<GlyphTexts::Placement> placement =
        GlyphTexts::place(font.bounds(glyph), font.ascent(), font.descent(), rect.width(), rect.height());
    if (!placement) {
        return;
    }
    // Saved so that the caller's transform, pen and brush come back; the grid draws many cells
    // with one painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.left() + placement->x, rect.top() + placement->baseline);
    // The font's y goes up, the view's down.
    painter.scale(placement->scale, -placement->scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawPath(font.outline(glyph));
    painter.restore();
}

} // namespace GlyphCanvas

GlyphCanvasView::GlyphCanvasView(QWidget* parent) : QWidget(parent) {
    setFixedSize(140, 140);
    setAccessibleName(QString());
}

void GlyphCanvasView::show(std::shared_ptr<const GlyphFont> font, unsigned glyph) {
    font_ = std::move(font);
    glyph_ = glyph;
    update();
}

void GlyphCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1-wide border covers whole pixels instead of straddling two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(ActiveTheme::rule()), 1));
    painter.setBrush(QColor(ActiveTheme::surface()));
    painter.drawRoundedRect(box, 8, 8);
    if (font_) {
        GlyphCanvas::draw(painter, *font_, glyph_, QRectF(rect()), ActiveTheme::ink());
    }
}
