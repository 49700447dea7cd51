#pragma once

#include "platform/FontFace.h"

#include <QCache>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct hb_font_t;

// One face opened once for the glyph browser, at 100 points: every cell and
// the detail panel draw from it, scaling the drawing, never the font. Made
// on any thread; afterwards used by one thread at a time (the main thread).
class GlyphFont final {
public:
    static constexpr double size = 100;

    // Nothing when the face cannot be opened (missing or unreadable file,
    // an online-only file, a face index the file does not have).
    static std::shared_ptr<GlyphFont> open(const QString& path, int faceIndex);
    explicit GlyphFont(FontFace::Face face);
    ~GlyphFont();
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;

    const FontFace::Face& face() const { return face_; }
    int glyphCount() const;
    // The line's extent above and below the baseline, in points, both positive.
    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    // The glyph's box in points, y up from the baseline; empty for a glyph
    // without an outline.
    QRectF bounds(unsigned glyph) const;
    // The glyph's outline in points, y up; kept for the glyphs drawn last,
    // up to keptOutlineByteLimit: more than a screenful of cells, far fewer
    // than a large face holds.
    QPainterPath outline(unsigned glyph) const;
    static constexpr int keptOutlineByteLimit = 2 * 1024 * 1024;
    std::int64_t keptOutlineBytes() const;

private:
    FontFace::Face face_;
    struct Shaper;
    std::unique_ptr<Shaper> shaper_;
    double ascent_ = 0;
    double descent_ = 0;
    double unitsToPoints_ = 1;
    mutable QCache<unsigned, QPainterPath> outlines_;
};
