#pragma once

#include "browser/GlyphFont.h"

#include <QColor>
#include <QWidget>

#include <memory>

class QPainter;

// Draws one glyph of the browser's font scaled and centred into a
// rectangle, in the ink colour; keeps nothing between calls.
namespace GlyphCanvas {

void draw(QPainter& painter, const GlyphFont& font, unsigned glyph, const QRectF& rect, const QColor& ink);

} // namespace GlyphCanvas

// The large picture of the chosen glyph in the detail panel.
class GlyphCanvasView final : public QWidget {
public:
    explicit GlyphCanvasView(QWidget* parent = nullptr);
    void show(std::shared_ptr<const GlyphFont> font, unsigned glyph);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const GlyphFont> font_;
    unsigned glyph_ = 0;
};
