#pragma once

#include "fonts/FontAxes.h"
#include "platform/FontFace.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct hb_face_t;
struct hb_font_t;

// One face of a font file, opened once and drawn from any number of threads
// at once: shaping and outlines go through an immutable HarfBuzz face over
// the tables of the font-face layer's FreeType face; the FreeType face itself
// is touched only under the face's own lock (tables, colour glyphs).
class SampleFace final {
public:
    // Vertical measures in font units, y going up; descent is positive.
    struct Measures {
        double ascent = 0;
        double descent = 0;
        double leading = 0;
        double xHeight = 0;
        double capHeight = 0;
        double underlinePosition = 0;
        double underlineThickness = 0;
    };

    // The face of the file as FontReader opens it (repaired copy, cloud
    // rules); nothing when it cannot be opened. Not cached: see PreviewFonts.
    static std::shared_ptr<const SampleFace> open(const QString& path, int faceIndex);
    // The face of the file FontReader::usableFile gave. A file read whole
    // gives its tables from its bytes, without a copy.
    static std::shared_ptr<const SampleFace> open(const std::shared_ptr<const FontFile>& usable, int faceIndex);

    ~SampleFace();
    SampleFace(const SampleFace&) = delete;

    // A number no other face of this process has had: caches key on it,
    // never on an address a closed face may hand on.
    std::uint64_t serial() const { return serial_; }
    // The bytes this face holds: the tables HarfBuzz read (shared ones
    // too) and its kept outlines.
    std::int64_t heldBytes() const;
    // Faces open in the process now, and faces the calling thread has
    // opened so far.
    static int openCount();
    static int opensOnThisThread();
    SampleFace& operator=(const SampleFace&) = delete;

    double unitsPerEm() const { return unitsPerEm_; }
    // The face's character set, as the font's character map gives it.
    bool hasCharacter(char32_t character) const;
    // The character set as ranges of code points, first and last included,
    // in ascending order.
    std::vector<std::pair<char32_t, char32_t>> characterRanges() const;
    // The measures at the face's own axis values (a named instance's).
    const Measures& measures() const { return measures_; }
    // The axis values that make this face (a named instance's), by tag.
    const FontFace::Variation& instance() const { return instance_; }

    // A HarfBuzz font at one unit per font unit; with axis values over the
    // face's own ones when `axes` is not empty. Shared and immutable.
    std::shared_ptr<hb_font_t> font(const AxisValues& axes = {}) const;

    // The outline of a glyph in font units, y going up; cached for the
    // face's own axis values, up to keptOutlineByteLimit a face. Each call
    // hands out a path of its own, which the caller may draw while other
    // threads draw the same glyph.
    QPainterPath glyphPath(hb_font_t* font, unsigned glyph, bool ownAxes) const;
    static constexpr std::int64_t keptOutlineByteLimit = 512 * 1024;

    // Runs `use` on the FreeType face behind this face, under the face's
    // lock: for measurements that load glyphs into its slot.
    void withFontFace(const std::function<void(const FontFace::Face&)>& use) const;

    // True when the face holds colour glyphs (COLR, CBDT, sbix).
    bool hasColourGlyphs() const { return hasColour_; }
    // The colour picture of a glyph at a pixel size, drawn by FreeType, with
    // its offset from the pen position (y going down); nothing for a glyph
    // without one.
    struct ColourGlyph {
        QImage image;
        QPointF offset;
    };
    std::optional<ColourGlyph> colourGlyph(unsigned glyph, double pixelSize, QRgb foreground) const;

private:
    struct State;
    // Where the face's tables come from.
    struct Tables;
    static std::shared_ptr<const SampleFace> openFace(FontFace::Face face, Tables tables);
    explicit SampleFace(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    std::uint64_t serial_ = 0;
    double unitsPerEm_ = 1000;
    Measures measures_;
    FontFace::Variation instance_;
    bool hasColour_ = false;
};

// A face at a pixel size with optional axis values: what the renderers draw
// with. Cheap to copy.
struct PreviewFont {
    std::shared_ptr<const SampleFace> face;
    std::shared_ptr<hb_font_t> hb;
    double size = 0;
    AxisValues axes;

    // The same face at another size (same axis values).
    PreviewFont atSize(double newSize) const;
    // The same face with axis values set; the font itself for none.
    PreviewFont withAxes(const AxisValues& values) const;

    double scale() const { return size / face->unitsPerEm(); }
    double ascent() const { return face->measures().ascent * scale(); }
    double descent() const { return face->measures().descent * scale(); }
    double leading() const { return face->measures().leading * scale(); }
    double xHeight() const { return face->measures().xHeight * scale(); }
    double capHeight() const { return face->measures().capHeight * scale(); }
    bool hasCharacter(char32_t c) const { return face->hasCharacter(c); }
};

// The process-wide register of open faces. It holds none of them: a face
// stays open while a holder keeps a PreviewFont of it (a render under way, a
// view that draws it again and again) and closes when the last one lets it
// go; while open, every size and thread shares it, and faces of one file
// share their large tables. A face is keyed by its path, its face index and
// the file's size and modification time, so a file replaced in place is
// opened anew. Safe from any thread.
namespace PreviewFonts {

// The face at a pixel size; nothing when it cannot be opened.
std::optional<PreviewFont> font(const QString& path, int faceIndex, double size);
// True while some holder keeps the face open.
bool isOpen(const QString& path, int faceIndex);
// The cache key of a face: path, "#", index, then the file's identity; empty
// when the file cannot be read.
QString faceKey(const QString& path, int faceIndex);
// The bytes of the large tables that open faces share.
std::int64_t sharedTableBytes();
// Forgets every registered face (those still held stay open, unshared).
void clear();

} // namespace PreviewFonts
