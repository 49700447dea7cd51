#pragma once

#include "render/PreviewFont.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>

// Glyphs drawn once and kept as small premultiplied images in one colour,
// by face, axis values, glyph, pixel size, colour and the quarter-pixel
// position of the pen, so that the same sample drawn again (another row at
// the same size, a list scrolled back) only copies pixels. A process-wide
// cache of at most 8 MiB of pixels, which keeps no face open; safe from any
// thread.
namespace GlyphImages {

constexpr std::int64_t byteLimit = 8LL * 1024 * 1024;

struct Drawn {
    QImage image;
    // Where the image's top-left corner goes, from the pen's whole-pixel
    // position (y going down).
    QPoint offset;
};

// The glyph of the font at the pen position `pen` (pixels, y going down):
// the image and where to put it. An empty image for a glyph without ink.
Drawn glyph(const PreviewFont& font, unsigned glyph, QPointF pen, const QColor& colour, QPoint& whole);
// The same image, drawn without the cache: for a drawing made once (a sample
// the classifier reads), whose glyphs would only push out those of the
// previews.
Drawn glyphOnce(const PreviewFont& font, unsigned glyph, QPointF pen, const QColor& colour, QPoint& whole);

// The bytes the kept images cost.
std::int64_t totalBytes();
void clear();

} // namespace GlyphImages
