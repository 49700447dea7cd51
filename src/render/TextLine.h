#pragma once

#include "render/PreviewFont.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

// One line of text shaped with HarfBuzz in a face, characters the face lacks
// taken from the fallback faces that fontconfig picks for them, runs ordered
// for display by the Unicode bidirectional algorithm. All lengths in pixels.
class TextLine final {
public:
    // How the characters that the line's own face lacks are drawn.
    struct Style {
        // Faded to this alpha (0.4 in every preview).
        double missingAlpha = 0.4;
        // With a dotted underline (one-line previews, not sample blocks).
        bool underlineMissing = false;
        // Glyph images kept in the shared cache, for text drawn again (the
        // previews); a drawing made once keeps none.
        bool keepGlyphImages = true;
    };

    struct Glyph {
        // 0 for the line's face, else 1 + the position in fallbacks().
        int font = 0;
        unsigned glyph = 0;
        // Pen position on the baseline, y going up.
        double x = 0;
        double y = 0;
        double advance = 0;
        // UTF-16 offset of the glyph's cluster in the text.
        int cluster = 0;
        bool missing = false;
    };

    TextLine() = default;
    // Shapes the whole text on one line.
    static TextLine shape(const PreviewFont& font, const QString& text, const Style& style);
    static TextLine shape(const PreviewFont& font, const QString& text);

    const QString& text() const { return text_; }
    const std::vector<Glyph>& glyphs() const { return glyphs_; }
    const std::vector<PreviewFont>& fallbacks() const { return fallbacks_; }
    const PreviewFont& font() const { return font_; }

    // The sum of the advances.
    double width() const { return width_; }
    // The box around the ink of every glyph, relative to the pen's start on
    // the baseline, y going up; a null rectangle when nothing is inked.
    QRectF inkBounds() const;

    // The line cut at its end, on a boundary between user-perceived
    // characters, so that what is left followed by "…" in the line's face
    // fits in `limit`; nothing when not even one character fits.
    std::optional<TextLine> truncated(double limit) const;

    // Draws the line with its pen starting at `origin` (the baseline, in the
    // painter's y-down coordinates) in the colour; missing characters at the
    // style's alpha.
    void draw(QPainter& painter, QPointF origin, const QColor& colour) const;

    // The advance of each UTF-16 offset of the text: a cluster's advance is
    // put on its first offset, 0 on the others.
    std::vector<double> advancesByOffset() const;

private:
    const PreviewFont& fontOf(const Glyph& glyph) const {
        return glyph.font == 0 ? font_ : fallbacks_[static_cast<std::size_t>(glyph.font - 1)];
    }

    PreviewFont font_;
    QString text_;
    Style style_;
    std::vector<PreviewFont> fallbacks_;
    std::vector<Glyph> glyphs_;
    double width_ = 0;
};

namespace TextLines {

// True for a scalar with the Unicode White_Space property.
bool isWhiteSpace(char32_t c);

} // namespace TextLines
