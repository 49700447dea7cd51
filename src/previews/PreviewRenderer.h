#pragma once

#include "fonts/FontAxes.h"
#include "model/PreviewSettings.h"
#include "render/PreviewFont.h"
#include "render/TextCoverage.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

// Sample text set on one line in one face of a font file, drawn into an image
// that fits a width and height; and how well a face covers a text. Stateless
// apart from two process-wide caches (faces, plans); every function may run
// on any thread, several at once.
//
// Two counts are never mixed: visible characters are the Unicode scalars
// that are not white space (plans and coverage count these); characters are
// user-perceived characters, spaces included (sampleEms counts these).
namespace PreviewRenderer {

// What a one-line preview really draws, and how much of the requested text
// the face lacks.
struct Plan {
    // The requested text, or the face's own sample when swapped.
    QString text;
    // Visible characters of the requested text that the face lacks.
    int missing = 0;
    // Visible characters of the requested text.
    int total = 0;
    // The face has none of the requested text, so its own sample is drawn.
    bool swapped = false;

    bool operator==(const Plan&) const = default;
};

// The face at a pixel size (see PreviewFonts: the open face is shared by
// every size); nothing when it cannot be opened.
std::optional<PreviewFont> font(const QString& path, int faceIndex, double size);

// The cached plan of a text in a face (1 MiB of plans); nothing, and nothing
// cached, when the face cannot be opened.
std::optional<Plan> plan(const QString& path, int faceIndex, const QString& text, bool forceTyped);
constexpr std::int64_t planByteLimit = 1024 * 1024;
// What the cached plans cost, in bytes.
std::int64_t keptPlanBytes();
Plan makePlan(const PreviewFont& font, const QString& text, bool forceTyped);

// The visible characters of a text, in order.
QString visibleText(const QString& text);
// Coverage of a text and a covered sample, shared with the specimen sheet.
using TextCoverage::coverage;
using TextCoverage::coveredSample;
// The size factor that makes the x-height half the point size, within
// 0.6...1.6; 1 when size or x-height is not above 0.
double xHeightFactor(double size, double xHeight);
double xHeightFactor(const PreviewFont& font);
// 0.6 per character, within 4...12.
double sampleEms(const QString& text);
// The width in ems that a preview of the text needs, within 4...12, measured
// in the face fontconfig matches for the reference family.
double referenceWidth(const QString& text);

// One line of sample text as an image in pixels (shown at `scale` pixels per
// point), transparent around the glyphs; a null image for nothing. `size`
// and `width` are in points; `rowScale` scales the image height only.
QImage render(const QString& path, int faceIndex, const QString& text, double size, double width,
              double scale, const QColor& colour, PreviewScaling scaling = PreviewScaling::trueSize,
              const AxisValues& axes = {}, double rowScale = 1, bool forceTyped = false);

// Lines the calling thread has rendered so far.
int rendersOnThisThread();

// Drops every cached face and plan.
void clearCaches();

} // namespace PreviewRenderer
