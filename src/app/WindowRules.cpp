/*
 * Computes sizes, positions, texts and menu contents from arguments and the header's constants
 * alone; nothing here keeps state or touches a widget, so the functions can be called in any
 * order. Callers hold the stored values, and the edge and inset rules hand back a new one only
 * when it differs enough. Where two limits conflict, the nesting of min and max decides which one
 * wins.
 */
#include "app/WindowRules.h"

#include <algorithm>
#include <cmath>

namespace ContentEdge {

std::optional<double> update(double edge, double stored) {
    // The comparison is strict: against a stored 100, an edge of 100.5 gives nothing and 100.6 is
    // returned. Small jitter therefore causes no new store.
    if (std::abs(edge - stored) > 0.5)
        return edge;
    return std::nullopt;
}

} // namespace ContentEdge

namespace TitleStrip {

// With start 80, toolbar width 1000, midY 26 and content edge 260, the inset is 260 - 108 = 152,
// the width is the smaller of 720 and 152 + 28 + 374 = 554, and the frame is (80, 9, 554, 34).
Layout layout(double start, double toolbarWidth, double midY, double contentLeft, double storedInset) {
    Layout out;
    const double available = toolbarWidth - start - reserved;
    // When the content edge lies left of the button's end, the difference turns negative and the
    // inset falls back to 8.
    const double inset = std::max(contentLeft - (start + buttonWidth), minimumInset);
    if (std::abs(storedInset - inset) > 0.5)
        out.inset = inset;
    // 402: the button and up to 374 for the capsule with its room.
    const double width = std::min(std::max(available, minimumWidth), inset + buttonWidth + 374);
    const double y = std::round(midY - height / 2); // halves away from zero
    out.frame = QRectF(start, y, width, height);
    return out;
}

} // namespace TitleStrip

namespace SearchCapsule {

bool expanded(bool focused, const QString& text) {
    // Text keeps the capsule open after the focus has gone, so a search in effect stays readable.
    return focused || !text.isEmpty();
}

double width(bool isExpanded, double room) {
    // The collapsed width ignores the room. Expanded, a room of 500 gives 324, 200 gives 200 and a
    // negative room gives 0.
    if (!isExpanded)
        return collapsedWidth;
    return std::clamp(room, 0.0, expandedMaximum);
}

QString placeholder(bool isExpanded) {
    return isExpanded ? QStringLiteral("Search families, foundries, styles, tags") : QStringLiteral("Search");
}

Escape escape(const QString& text) {
    // Clearing comes first, so leaving a filled field takes two presses.
    return text.isEmpty() ? Escape::leaveField : Escape::clearText;
}

} // namespace SearchCapsule

namespace DetailsToggle {

QString accessibleName(bool shown) {
    return shown ? QStringLiteral("Hide Details") : QStringLiteral("Show Details");
}

QString help(bool shown) {
    return shown ? QStringLiteral("Close the details panel") : QStringLiteral("Open the details panel");
}

} // namespace DetailsToggle

namespace SidebarColumns {

Visibility toggled(Visibility current) {
    return current == Visibility::detailOnly ? Visibility::all : Visibility::detailOnly;
}

} // namespace SidebarColumns

namespace DetailsPaneRules {

double storedWidth(std::optional<double> stored) {
    // The finite test matters because std::max would let a NaN through, as each comparison with it
    // is false. There is no upper limit here: 900 stays 900.
    if (!stored || !std::isfinite(*stored))
        return defaultWidth;
    return std::max(*stored, minimumWidth);
}

double dragWidth(double startWidth, double translation) {
    // From 360, a movement of -50 gives 410 and +100 gives 300. The drag's minimum is above the
    // pane's own, so a pane of 250 goes to 300 as soon as a drag is computed.
    return std::min(std::max(startWidth - translation, dragMinimum), dragMaximum);
}

Content content(bool hasFocusedFamilyInList, bool listEmpty) {
    if (hasFocusedFamilyInList)
        return Content::family;
    return listEmpty ? Content::noFamilies : Content::selectFamily;
}

QString hint(Content content) {
    switch (content) {
    case Content::noFamilies: return QStringLiteral("No families to show.");
    case Content::selectFamily: return QStringLiteral("Select a family to see its styles, tags and files.");
    case Content::family: break;
    }
    return {};
}

} // namespace DetailsPaneRules

namespace TopBarRules {

bool compact(double barWidth) {
    // A width of 0 counts as not yet laid out and is not compact; neither is exactly 640.
    return barWidth > 0 && barWidth < compactBelow;
}

double minimumWidth(bool listMode, double switchWidth, double menuWidth) {
    // Items: [field, slider,] space, switch, menu; the spacing lies between
    // neighbours.
    const double controls = listMode ? 0 : compactFieldMinimum + itemSpacing + compactSliderMinimum + itemSpacing;
    // With a switch of 60 and a menu button of 40 this is 28 + 220 + 10 + 60 + 10 + 40 = 368, or
    // 148 in list mode.
    return 2 * sidePadding + controls + 0 + itemSpacing + switchWidth + itemSpacing + menuWidth;
}

QString sizeLabel(double size) {
    return QStringLiteral("%1 pt").arg(static_cast<long long>(std::trunc(size)));
}

QString sizeAccessibleValue(double size) {
    return QStringLiteral("%1 points").arg(static_cast<long long>(std::trunc(size)));
}

int sliderValue(double size) {
    // Sizes from 12 to 200 become 1200 to 20000. 13.456 becomes 1346 and comes back as 13.46, so a
    // round trip shifts a size by at most 0.005.
    return static_cast<int>(std::lround(std::clamp(size, 12.0, 200.0) * sliderScale));
}

double sizeFromSlider(int value) {
    return std::clamp(double(value) / sliderScale, 12.0, 200.0);
}

std::vector<MenuSection> menu(const MenuState& state) {
    std::vector<MenuSection> sections;
    // An empty sample text shows the first preset.
    const QString current =
        state.previewText.isEmpty() && !state.presets.empty() ? state.presets.front().text : state.previewText;
    MenuSection sample{QStringLiteral("Sample Text"), {}};
    // The check mark goes by text, not by position: custom text that matches no preset leaves the
    // section without a mark.
    for (const Preset& preset : state.presets)
        sample.items.push_back({preset.title, preset.text == current});
    sections.push_back(sample);
    const auto choice = [](const QString& title, const QStringList& titles, int chosen) {
        MenuSection section{title, {}};
        // An index outside the list checks nothing.
        for (int i = 0; i < titles.size(); ++i)
            section.items.push_back({titles[i], i == chosen});
        return section;
    };
    sections.push_back(choice(QStringLiteral("Scaling"), state.scalings, state.scaling));
    sections.push_back(choice(QStringLiteral("Sort By"), state.sorts, state.sort));
    if (state.rowsMode)
        sections.push_back(choice(QStringLiteral("Row Density"), state.densities, state.density));
    return sections;
}

} // namespace TopBarRules

namespace WindowFit {

// A frame of 800 by 600 at (1500, 900) on a 1920 by 1080 area keeps its size and moves to (1120,
// 480).
QRectF fit(const QRectF& frame, const QRectF& visible, const QSizeF& minimum) {
    const QRectF f = frame.normalized();
    const QRectF v = visible.normalized();
    // The outer min means a window is never enlarged, even below its minimum. Width 900 with a
    // minimum of 740 on an area 600 wide becomes 740, 140 more than fits.
    const double w = std::min(f.width(), std::max(v.width(), minimum.width()));
    const double h = std::min(f.height(), std::max(v.height(), minimum.height()));
    // The horizontal clamp ends with the visible left edge, so a window wider
    // than the screen overhangs on the right.
    const double x = std::max(v.left(), std::min(v.right() - w, std::max(f.left(), v.left())));
    // The vertical clamp ends with the visible top edge, so a window taller
    // than the screen overhangs at the bottom and its title stays reachable.
    // A shrunk window keeps its bottom edge where it can.
    const double y = std::max(v.top(), std::min(f.bottom() - h, v.bottom() - h));
    return QRectF(x, y, w, h);
}

} // namespace WindowFit

namespace MainWindowSize {

QSizeF minimum(bool detailsShown, double contentMinimumWidth) {
    const double width = detailsShown ? 740 : 620;
    // Rounded up so that a fraction is not lost: a content width of 745.2 asks for 746.
    return QSizeF(std::max(width, std::ceil(contentMinimumWidth)), 480);
}

} // namespace MainWindowSize
