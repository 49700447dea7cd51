// The measurements of the suggestions: x-height, the evenness of the "o",
// and the traits of a downloaded catalog font file.

#include "catalog/Suggestions.h"

#include "classify/ClassModel.h"
#include "classify/GlyphRaster.h"
#include "classify/LocalClass.h"
#include "fonts/FontReader.h"
#include "fonts/FontTraits.h"
#include "platform/FontFace.h"
#include "records/TagModel.h"
#include "records/Vocabulary.h"

#include <algorithm>
#include <cmath>

namespace Suggestions {

namespace {

// The height of a character's glyph box; nothing without a glyph or a box.
std::optional<double> glyphHeight(const FontFace::Face& font, char32_t character) {
    const unsigned glyph = font.glyphIndex(character);
    // Index 0 is the font's missing-glyph shape; measuring it would give a height that has nothing
    // to do with the character.
    if (glyph == 0) {
        return std::nullopt;
    }
    const std::optional<FontFace::GlyphMetrics> metrics = font.glyphMetrics(glyph);
    if (!metrics || metrics->bounds.isNull() || metrics->bounds.isEmpty()) {
        return std::nullopt;
    }
    return metrics->bounds.height();
}

double meanLength(const std::vector<GlyphRaster::Run>& runs) {
    return (runs[0].length + runs[1].length) / 2.0;
}

TagRow autoRow(QString tag, TagSource source) { return TagRow{std::move(tag), source, TagState::automatic, std::nullopt}; }

} // namespace

// Both heights come from the same face at the same size, so the size cancels out: an "x" of 50 and
// an "H" of 70 give about 0.71.
std::optional<double> xHeightRatio(const FontFace::Face& font) {
    const std::optional<double> x = glyphHeight(font, U'x');
    const std::optional<double> h = glyphHeight(font, U'H');
    if (!x || !h || *x <= 0 || *h <= 0) {
        return std::nullopt;
    }
    return *x / *h;
}

// Both limits are inclusive, and a ratio between them gets no descriptor.
std::optional<QString> xHeightDescriptor(double ratio) {
    if (ratio >= tallRatio) {
        return QStringLiteral("Tall x-height");
    }
    if (ratio <= smallRatio) {
        return QStringLiteral("Small x-height");
    }
    return std::nullopt;
}

// Tests whether the "o" is close to a circle drawn with an even stroke: first the proportions of
// its box, then the stroke's thickness along the middle row and the middle column of a raster. A
// glyph that cannot be measured counts as not geometric.
bool isGeometric(const FontFace::Face& font) {
    const unsigned glyph = font.glyphIndex(U'o');
    const std::optional<GlyphRaster::Box> box = GlyphRaster::box(font, glyph);
    if (!box) {
        return false;
    }
    const double w = box->width;
    const double h = box->height;
    // Also keeps zero out of the divisions below.
    if (h < 10 || w < 10) {
        return false;
    }
    const double aspect = w / h;
    if (aspect < 0.9 || aspect > 1.12) {
        return false;
    }
    // Scales the longer side to 300 pixels, so that thickness is measured equally finely at any
    // font size. A box of 48 by 50 has an aspect of 0.96 and a scale of 6, which gives a raster of
    // 292 by 304; the 4 extra pixels also cover the fraction lost by truncation.
    const double s = 300 / std::max(w, h);
    const int width = int(std::trunc(w * s)) + 4;
    const int height = int(std::trunc(h * s)) + 4;
    const std::optional<GlyphRaster::Raster> raster = GlyphRaster::fill(font, glyph, *box, s, 2, 2, width, height);
    if (!raster) {
        return false;
    }
    const std::vector<GlyphRaster::Run> row = GlyphRaster::inkRuns(raster->row(height / 2), width);
    // A column is read from the same buffer by starting in the top row and stepping one full row
    // width at a time.
    const std::vector<GlyphRaster::Run> column = GlyphRaster::inkRuns(raster->pixels.data() + width / 2, height, width);
    // A line through the middle of a plain ring crosses ink exactly twice. Any other count means a
    // different shape, and meanLength would have no pair to average.
    if (row.size() != 2 || column.size() != 2) {
        return false;
    }
    const double a = meanLength(row);
    const double b = meanLength(column);
    if (a <= 0 || b <= 0) {
        return false;
    }
    // The row gives the side strokes, the column the top and bottom ones. Means of 40 and 32 give
    // 1.25 and pass; 42 and 30 give 1.4 and fail.
    return std::max(a, b) / std::min(a, b) <= 1.3;
}

TextSet shapeDescriptors(const FontFace::Face& font, const std::optional<QString>& familyClass) {
    TextSet result;
    // An empty class differs from both names, so an unclassified font also leaves here without
    // descriptors.
    if (familyClass != QStringLiteral("Serif") && familyClass != QStringLiteral("Sans Serif")) {
        return result;
    }
    if (const std::optional<double> ratio = xHeightRatio(font)) {
        if (const std::optional<QString> descriptor = xHeightDescriptor(*ratio)) {
            result.insert(*descriptor);
        }
    }
    if (familyClass == QStringLiteral("Sans Serif") && isGeometric(font)) {
        result.insert(QStringLiteral("Geometric"));
    }
    return result;
}

// Collects class evidence from the name, the catalog record, the file's own metadata, the glyph
// shapes and the classifier, lets the resolver pick the class, then adds the descriptors. The
// class has to be settled first because shapeDescriptors depends on it.
std::optional<Traits> traits(const QString& file, const GoogleFonts::Family& record, const ClassModel* classifier) {
    const FileRecord read = FontReader::readFile(file, FontReader::DiskEntry{0, 0, 0, false});
    if (read.faces.empty()) {
        return std::nullopt;
    }
    // Measurements are taken from the first upright face; a file with only italic faces falls back
    // to its first one. The reference points into read.faces, so read must stay alive and
    // unchanged.
    const auto upright = std::find_if(read.faces.begin(), read.faces.end(), [](const FaceRecord& face) { return !face.isItalic; });
    const FaceRecord& face = upright != read.faces.end() ? *upright : read.faces.front();
    const std::optional<FontFace::Face> font = FontReader::font(file, face.faceIndex, 100);
    if (!font) {
        return std::nullopt;
    }

    std::vector<TagRow> rows;
    if (const std::optional<QString> declared = LocalClass::declared(record.family)) {
        rows.push_back(autoRow(*declared, TagSource::name));
    }
    if (record.category == QStringLiteral("Handwriting")) {
        rows.push_back(autoRow(QStringLiteral("Handwritten"), TagSource::vision));
    }
    using Declared = LocalClass::Declared;
    const std::optional<Declared> metadata = LocalClass::metadataClass(face.os2Class, face.panoseFamily, face.panoseSerif);
    // Shapes are consulted only when the file's metadata is silent or says serif or sans; any
    // other declared class skips the reading.
    if (!metadata || metadata == Declared::serif || metadata == Declared::sans) {
        if (const std::optional<LocalClass::ShapeReading> reading = LocalClass::read(*font)) {
            if (const std::optional<QString> shapeClass = reading->familyClass()) {
                rows.push_back(autoRow(*shapeClass, TagSource::shape));
            }
        }
    }
    // The file and the catalog record may disagree. A file that says serif in a "Sans Serif"
    // category yields both rows, and the resolver decides.
    if (metadata == Declared::serif || record.category == QStringLiteral("Serif")) {
        rows.push_back(autoRow(QStringLiteral("Serif"), TagSource::metadata));
    }
    if (metadata == Declared::sans || record.category == QStringLiteral("Sans Serif")) {
        rows.push_back(autoRow(QStringLiteral("Sans Serif"), TagSource::metadata));
    }
    if (metadata == Declared::script) {
        rows.push_back(autoRow(QStringLiteral("Script"), TagSource::metadata));
    }
    if (classifier != nullptr) {
        const auto sampleFont = ClassModel::sampleFont(file, face.faceIndex);
        const std::optional<ClassModel::Reading> reading =
            sampleFont ? classifier->classifyFont(*sampleFont) : std::nullopt;
        // An answer outside the vocabulary is ignored. Unlike the other rows, this one carries a
        // confidence.
        if (reading && Vocabulary::isClass(reading->familyClass)) {
            rows.push_back(TagRow{reading->familyClass, TagSource::model, TagState::automatic, reading->confidence});
        }
    }

    Traits result;
    result.familyClass = TagResolver::resolve(rows, false).familyClass;
    result.descriptors = shapeDescriptors(*font, result.familyClass);
    // Added here rather than in shapeDescriptors so that it applies whatever the class is. One
    // monospaced face is enough, while the widths below come from the chosen face alone.
    const bool mono = record.category == QStringLiteral("Monospace") ||
                      std::any_of(read.faces.begin(), read.faces.end(), [](const FaceRecord& f) { return f.isMonospaced; });
    if (mono) {
        result.descriptors.insert(QStringLiteral("Monospaced"));
    }
    if (std::any_of(read.faces.begin(), read.faces.end(), [](const FaceRecord& f) { return f.isCapsOnly; })) {
        result.descriptors.insert(QStringLiteral("All Caps"));
    }
    const QSet<QString> widths = FontTraits::widthClasses(face.axisWidthLow, face.axisWidthHigh, face.width);
    // The two are tested separately, so a face whose width classes include both gets both; other
    // width classes are not passed on.
    for (const char* width : {"Condensed", "Extended"}) {
        if (widths.contains(QString::fromLatin1(width))) {
            result.descriptors.insert(QString::fromLatin1(width));
        }
    }
    return result;
}

} // namespace Suggestions
