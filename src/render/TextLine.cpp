/*
 * Turns a string into positioned glyphs, and measures, shortens and paints them. Shaping gives
 * each character a face, a script and a bidi level, groups equal neighbours into runs, puts the
 * runs in display order and has HarfBuzz shape them one by one along a single pen position. Glyphs
 * refer back to the text by UTF-16 offset (their cluster) and to their face by number: 0 is the
 * line's font, n is fallbacks_[n - 1]. Measuring and painting work from these stored glyphs,
 * whereas truncation shapes prefixes anew.
 */
#include "render/TextLine.h"

#include "render/FallbackFaces.h"
#include "render/GlyphImages.h"

#include <hb.h>
#include <unicode/ubidi.h>

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <memory>

namespace TextLines {

// No-break spaces count too, so shape does not mark U+00A0 as missing in a face without it. U+200B
// is not in the list.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace TextLines

namespace {

// `offset` and `length` are in UTF-16 units. `missing` speaks of the line's own font only and
// stays true when a fallback draws the character.
struct Scalar {
    char32_t value = 0;
    int offset = 0;
    int length = 1;
    int font = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    bool missing = false;
};

// Leaves no gaps: a, U+1F600 and b lie at offsets 0, 1 and 3. A lone surrogate becomes a scalar of
// length 1.
std::vector<Scalar> scalarsOf(const QString& text) {
    std::vector<Scalar> scalars;
    scalars.reserve(static_cast<std::size_t>(text.size()));
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        Scalar s;
        s.offset = static_cast<int>(i);
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            s.value = QChar::surrogateToUcs4(c, text.at(i + 1));
            s.length = 2;
        } else {
            s.value = c.unicode();
        }
        i += s.length;
        scalars.push_back(s);
    }
    return scalars;
}

bool joinsPrevious(char32_t c) {
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
           category == QChar::Mark_SpacingCombining || c == 0x200C || c == 0x200D ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool isInvisibleControl(char32_t c) {
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Scripts for shaping: characters common to every script take the script of
// the text around them.
void resolveScripts(std::vector<Scalar>& scalars) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    // INVALID marks characters still waiting for a script. The forward pass hands on the script
    // from the left; the backward pass fills the start of the text from the right, so the bracket
    // in "(abc" becomes Latin. Text with no script of its own ends as COMMON.
    hb_script_t last = HB_SCRIPT_INVALID;
    for (Scalar& s : scalars) {
        hb_script_t script = hb_unicode_script(unicode, s.value);
        if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) {
            script = last;
        }
        s.script = script;
        if (script != HB_SCRIPT_INVALID) {
            last = script;
        }
    }
    hb_script_t next = HB_SCRIPT_COMMON;
    for (auto it = scalars.rbegin(); it != scalars.rend(); ++it) {
        if (it->script == HB_SCRIPT_INVALID) {
            it->script = next;
        } else {
            next = it->script;
        }
    }
}

// A cheap filter that spares plain left-to-right text the bidi pass; a needless yes costs only
// time. It looks at single UTF-16 units, so any surrogate counts, as some right-to-left scripts
// lie above U+FFFF.
bool mayNeedBidi(const QString& text) {
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF) ||
            (u >= 0x200E && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
            c.isSurrogate()) {
            return true;
        }
    }
    return false;
}

struct BidiDeleter {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};

// A stretch of the text with one font, script and direction.
struct Run {
    // Half-open range of UTF-16 units, [start, end).
    int start = 0;
    int end = 0;
    int font = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    bool rtl = false;
};

// One buffer for each thread, reused between calls. Glyph arrays taken from it are valid only
// until it is next changed, so shape copies a run's glyphs before it clears the buffer for the
// next.
hb_buffer_t* threadBuffer() {
    thread_local std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> buffer(hb_buffer_create(),
                                                                            hb_buffer_destroy);
    return buffer.get();
}

} // namespace

TextLine TextLine::shape(const PreviewFont& font, const QString& text) { return shape(font, text, Style{}); }

// Empty text or a font without a face gives a line with no glyphs. Runs can be formed only once
// faces, scripts and levels are known, and ordered only once the vector is complete, since the
// order holds pointers into it.
TextLine TextLine::shape(const PreviewFont& font, const QString& text, const Style& style) {
    TextLine line;
    line.font_ = font;
    line.text_ = text;
    line.style_ = style;
    if (text.isEmpty() || !font.face) {
        return line;
    }
    std::vector<Scalar> scalars = scalarsOf(text);
    // Indexed by UTF-16 offset, which is what HarfBuzz hands back as a cluster. For a surrogate
    // pair only the first unit is set.
    std::vector<std::uint8_t> missingAt(static_cast<std::size_t>(text.size()), 0);

    // Which face draws each character.
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        Scalar& s = scalars[i];
        const bool has = font.hasCharacter(s.value);
        s.missing = !has && !TextLines::isWhiteSpace(s.value);
        missingAt[static_cast<std::size_t>(s.offset)] = s.missing ? 1 : 0;
        if (has || TextLines::isWhiteSpace(s.value) || isInvisibleControl(s.value)) {
            s.font = 0;
            continue;
        }
        // A mark that the line's font lacks stays with the face of the character before it, if
        // that face has it: HarfBuzz can place a mark on its base only when both are shaped in one
        // run.
        if (i > 0 && joinsPrevious(s.value)) {
            const int previous = scalars[i - 1].font;
            const PreviewFont& owner = previous == 0 ? font : line.fallbacks_[static_cast<std::size_t>(previous - 1)];
            if (owner.hasCharacter(s.value)) {
                s.font = previous;
                continue;
            }
        }
        s.font = 0;
        if (std::optional<PreviewFont> fallback = FallbackFaces::forCharacter(s.value, font.size)) {
            if (fallback->face == font.face) {
                continue;
            }
            // Each face is listed once, compared by pointer, so that neighbours drawn by the same
            // fallback get the same number and can share a run.
            const auto known = std::find_if(line.fallbacks_.begin(), line.fallbacks_.end(),
                                            [&](const PreviewFont& f) { return f.face == fallback->face; });
            if (known != line.fallbacks_.end()) {
                s.font = static_cast<int>(known - line.fallbacks_.begin()) + 1;
            } else {
                line.fallbacks_.push_back(std::move(*fallback));
                s.font = static_cast<int>(line.fallbacks_.size());
            }
        }
    }
    resolveScripts(scalars);

    // Embedding levels, only for text that may hold right-to-left characters.
    std::vector<UBiDiLevel> levels;
    std::unique_ptr<UBiDi, BidiDeleter> bidi;
    if (mayNeedBidi(text)) {
        UErrorCode error = U_ZERO_ERROR;
        bidi.reset(ubidi_openSized(static_cast<int32_t>(text.size()), 0, &error));
        // ICU keeps a pointer to the text instead of a copy, so `text` must outlive `bidi`. The
        // paragraph direction comes from the first strong character, left to right if there is
        // none.
        ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.utf16()),
                      static_cast<int32_t>(text.size()), UBIDI_DEFAULT_LTR, nullptr, &error);
        if (U_SUCCESS(error)) {
            levels.resize(static_cast<std::size_t>(text.size()));
            for (int i = 0; i < text.size(); ++i) {
                levels[static_cast<std::size_t>(i)] = ubidi_getLevelAt(bidi.get(), i);
            }
        } else {
            // Without `bidi` and levels the whole text counts as level 0 and stays in logical
            // order.
            bidi.reset();
        }
    }
    const auto levelAt = [&](int offset) -> int {
        return levels.empty() ? 0 : levels[static_cast<std::size_t>(offset)];
    };

    std::vector<Run> runs;
    for (const Scalar& s : scalars) {
        const bool rtl = (levelAt(s.offset) & 1) != 0;
        // Direction alone is not enough: levels 0 and 2 both run left to right but are reordered
        // separately, and a run mixing them would not lie inside one visual run below.
        if (!runs.empty() && runs.back().font == s.font && runs.back().script == s.script &&
            runs.back().rtl == rtl && levelAt(runs.back().start) == levelAt(s.offset)) {
            runs.back().end = s.offset + s.length;
            continue;
        }
        runs.push_back(Run{s.offset, s.offset + s.length, s.font, s.script, rtl});
    }

    // Runs in display order: bidi runs left to right, and inside a
    // right-to-left one its stretches from the logical end.
    std::vector<const Run*> order;
    order.reserve(runs.size());
    if (bidi) {
        UErrorCode error = U_ZERO_ERROR;
        const int32_t count = ubidi_countRuns(bidi.get(), &error);
        for (int32_t r = 0; U_SUCCESS(error) && r < count; ++r) {
            int32_t start = 0;
            int32_t length = 0;
            const UBiDiDirection direction = ubidi_getVisualRun(bidi.get(), r, &start, &length);
            std::vector<const Run*> inside;
            // One visual run may hold several runs split by face or script. If 0-3 and 3-5 lie in
            // a right-to-left one, 3-5 is shown first.
            for (const Run& run : runs) {
                if (run.start >= start && run.end <= start + length) {
                    inside.push_back(&run);
                }
            }
            if (direction == UBIDI_RTL) {
                std::reverse(inside.begin(), inside.end());
            }
            order.insert(order.end(), inside.begin(), inside.end());
        }
    }
    // Text without bidi comes this way too. If the runs could not all be matched to visual runs,
    // logical order serves for the whole line, so that no text is lost.
    if (order.size() != runs.size()) {
        order.clear();
        for (const Run& run : runs) {
            order.push_back(&run);
        }
    }

    hb_buffer_t* buffer = threadBuffer();
    const auto* utf16 = reinterpret_cast<const std::uint16_t*>(text.utf16());
    double x = 0;
    for (const Run* run : order) {
        const PreviewFont& runFont = run->font == 0 ? font : line.fallbacks_[static_cast<std::size_t>(run->font - 1)];
        hb_buffer_clear_contents(buffer);
        // HarfBuzz gets the whole text with the run as a range in it. It thus sees the
        // neighbouring characters as context, which Arabic joining needs, and its clusters are
        // offsets into the full text.
        hb_buffer_add_utf16(buffer, utf16, static_cast<int>(text.size()), static_cast<unsigned>(run->start),
                            run->end - run->start);
        hb_buffer_set_direction(buffer, run->rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, run->script);
        hb_buffer_set_language(buffer, hb_language_get_default());
        unsigned flags = HB_BUFFER_FLAG_DEFAULT;
        // Only runs at the ends of the text are flagged, so HarfBuzz does not take an inner run
        // boundary for the start or end of the text.
        if (run->start == 0) {
            flags |= HB_BUFFER_FLAG_BOT;
        }
        if (run->end == text.size()) {
            flags |= HB_BUFFER_FLAG_EOT;
        }
        hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
        hb_shape(runFont.hb.get(), buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        // Shaping results are in font units: at size 20 with 1000 units per em the scale is 0.02,
        // and an advance of 600 becomes 12.
        const double scale = runFont.scale();
        for (unsigned i = 0; i < count; ++i) {
            Glyph glyph;
            glyph.font = run->font;
            glyph.glyph = infos[i].codepoint;
            glyph.cluster = static_cast<int>(infos[i].cluster);
            // Offsets shift this glyph alone, while advances move the pen for those after it.
            // HarfBuzz returns right-to-left runs in visual order, so one left-to-right pen serves
            // both directions.
            glyph.x = x + positions[i].x_offset * scale;
            glyph.y = positions[i].y_offset * scale;
            glyph.advance = positions[i].x_advance * scale;
            glyph.missing = glyph.cluster < text.size() && missingAt[static_cast<std::size_t>(glyph.cluster)] != 0;
            x += glyph.advance;
            line.glyphs_.push_back(glyph);
        }
    }
    line.width_ = x;
    return line;
}

// The rectangle is relative to the line's origin with y going up, so its QRectF::top() is the
// lowest ink. Glyphs without ink are skipped, and a line with none gives an empty rectangle.
QRectF TextLine::inkBounds() const {
    double left = 0;
    double right = 0;
    double bottom = 0;
    double top = 0;
    bool any = false;
    for (const Glyph& g : glyphs_) {
        const PreviewFont& f = fontOf(g);
        hb_glyph_extents_t extents{};
        if (hb_font_get_glyph_extents(f.hb.get(), g.glyph, &extents) == 0 || extents.width == 0 ||
            extents.height == 0) {
            continue;
        }
        const double s = f.scale();
        const double x0 = g.x + extents.x_bearing * s;
        const double x1 = x0 + extents.width * s;
        const double y1 = g.y + extents.y_bearing * s;
        // HarfBuzz heights usually are negative, going down from the top: y_bearing 700 and height
        // -710 at scale 0.02 give 14 and -0.2. Hence the min and max.
        const double y0 = y1 + extents.height * s;
        const double l = std::min(x0, x1);
        const double r = std::max(x0, x1);
        const double b = std::min(y0, y1);
        const double t = std::max(y0, y1);
        if (!any) {
            left = l;
            right = r;
            bottom = b;
            top = t;
            any = true;
        } else {
            left = std::min(left, l);
            right = std::max(right, r);
            bottom = std::min(bottom, b);
            top = std::max(top, t);
        }
    }
    if (!any) {
        return {};
    }
    return QRectF(left, bottom, right - left, top - bottom);
}

// A cluster's whole advance goes to its first UTF-16 unit and the others stay 0: an fi ligature 12
// wide gives 12 for f and 0 for i.
std::vector<double> TextLine::advancesByOffset() const {
    std::vector<double> advances(static_cast<std::size_t>(text_.size()), 0.0);
    for (const Glyph& g : glyphs_) {
        if (g.cluster >= 0 && g.cluster < text_.size()) {
            advances[static_cast<std::size_t>(g.cluster)] += g.advance;
        }
    }
    return advances;
}

// Gives a prefix of the text plus an ellipsis within `limit`, or nothing when the ellipsis alone
// is wider. The full text is not tried, so a text of one grapheme becomes just the ellipsis.
std::optional<TextLine> TextLine::truncated(double limit) const {
    Style tokenStyle;
    tokenStyle.missingAlpha = 1;
    const TextLine token = shape(font_, QStringLiteral("\u2026"), tokenStyle);
    if (token.width() > limit) {
        return std::nullopt;
    }
    // Cutting at grapheme boundaries keeps a base and its accent together. 0 is in the list from
    // the start, as the empty prefix fits once the token does.
    std::vector<int> cuts{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text_.size(); at = finder.toNextBoundary()) {
        cuts.push_back(static_cast<int>(at));
    }
    // The longest prefix that fits; widths grow with the prefix.
    std::size_t low = 0;
    std::size_t high = cuts.size() - 1;
    TextLine best = shape(font_, QString(), style_);
    while (low < high) {
        // cuts[low] is the longest prefix known to fit. Rounding up keeps the search moving: with
        // low 3 and high 4, rounding down would try 3 again without end. Each prefix is shaped
        // anew, because ligatures, kerning and bidi order depend on the text present.
        const std::size_t mid = (low + high + 1) / 2;
        TextLine prefix = shape(font_, text_.left(cuts[mid]), style_);
        if (prefix.width() + token.width() <= limit) {
            low = mid;
            best = std::move(prefix);
        } else {
            high = mid - 1;
        }
    }
    if (best.text().size() != cuts[low]) {
        best = shape(font_, text_.left(cuts[low]), style_);
    }
    // The token goes after the prefix, in the line's own face and colour.
    TextLine result = std::move(best);
    const int offset = static_cast<int>(result.text_.size());
    for (Glyph g : token.glyphs_) {
        // Face numbers in the token refer to its own fallback list. If its face 1 is not among the
        // result's two fallbacks, it is appended and becomes 3.
        if (g.font != 0) {
            const PreviewFont& f = token.fallbacks_[static_cast<std::size_t>(g.font - 1)];
            const auto known = std::find_if(result.fallbacks_.begin(), result.fallbacks_.end(),
                                            [&](const PreviewFont& k) { return k.face == f.face; });
            if (known == result.fallbacks_.end()) {
                result.fallbacks_.push_back(f);
                g.font = static_cast<int>(result.fallbacks_.size());
            } else {
                g.font = static_cast<int>(known - result.fallbacks_.begin()) + 1;
            }
        }
        // width_ is still the prefix's here; the token's width may be added only after the loop.
        g.x += result.width_;
        g.cluster += offset;
        g.missing = false;
        result.glyphs_.push_back(g);
    }
    result.width_ += token.width_;
    result.text_ += token.text_;
    return result;
}

// `origin` is the pen's start on the baseline. Glyph y goes up and painter y down, hence the
// subtraction. Missing glyphs are drawn fainter: alpha 0.8 with missingAlpha 0.5 gives 0.4.
void TextLine::draw(QPainter& painter, QPointF origin, const QColor& colour) const {
    QColor fadedColour = colour;
    fadedColour.setAlphaF(static_cast<float>(colour.alphaF() * style_.missingAlpha));
    for (const Glyph& g : glyphs_) {
        const PreviewFont& f = fontOf(g);
        const QPointF pen(origin.x() + g.x, origin.y() - g.y);
        if (f.face->hasColourGlyphs()) {
            // A picture brings its own colours, so it is faded through the painter's opacity,
            // which restore() undoes before the next glyph. A glyph without a picture goes on to
            // the plain path below.
            if (auto picture = f.face->colourGlyph(g.glyph, f.size, colour.rgba())) {
                painter.save();
                if (g.missing) {
                    painter.setOpacity(style_.missingAlpha);
                }
                painter.drawImage(pen + picture->offset, picture->image);
                painter.restore();
                continue;
            }
        }
        QPoint whole;
        const QColor& ink = g.missing ? fadedColour : colour;
        const GlyphImages::Drawn drawn = style_.keepGlyphImages ? GlyphImages::glyph(f, g.glyph, pen, ink, whole)
                                                                : GlyphImages::glyphOnce(f, g.glyph, pen, ink, whole);
        if (!drawn.image.isNull()) {
            painter.drawImage(whole + drawn.offset, drawn.image);
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (style_.underlineMissing) {
        // A dotted line under each stretch of missing characters, in the
        // text colour itself.
        const SampleFace::Measures& m = font_.face->measures();
        const double s = font_.scale();
        const double thickness = std::max(1.0, m.underlineThickness * s);
        // The pen is centred on its path, so half the thickness is added. An underline position of
        // -100 at scale 0.02 puts the line's upper edge 2 below the baseline.
        const double y = origin.y() - m.underlinePosition * s + thickness / 2;
        QPen pen(colour, thickness, Qt::DotLine, Qt::FlatCap);
        painter.setPen(pen);
        std::size_t i = 0;
        while (i < glyphs_.size()) {
            if (!glyphs_[i].missing) {
                ++i;
                continue;
            }
            const double start = glyphs_[i].x;
            double end = start;
            // Neighbouring missing glyphs share one line, so the dots run on unbroken. The max
            // keeps `end` from moving back when a glyph is placed over an earlier one.
            while (i < glyphs_.size() && glyphs_[i].missing) {
                end = std::max(end, glyphs_[i].x + glyphs_[i].advance);
                ++i;
            }
            if (end > start) {
                painter.drawLine(QPointF(origin.x() + start, y), QPointF(origin.x() + end, y));
            }
        }
    }
    painter.restore();
}
