#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The main window's layout formulas, text choices and key rules, apart from
// its widgets. Lengths are device-independent pixels, y pointing down.

// The content edge: the detail column's left edge in window coordinates,
// which the search capsule lines up with.
namespace ContentEdge {
// The value to store for a new edge, or none when it moved 0.5 or less from
// the stored one.
std::optional<double> update(double edge, double stored);
} // namespace ContentEdge

// The strip at the leading end of the window's toolbar: the sidebar button,
// a spacer and the search capsule.
namespace TitleStrip {

inline constexpr double buttonWidth = 28;
inline constexpr double height = 34;
// Space kept free at the trailing end of the toolbar.
inline constexpr double reserved = 200;
inline constexpr double minimumWidth = 150;
inline constexpr double minimumInset = 8;

struct Layout {
    QRectF frame;              // the strip's frame in the toolbar
    std::optional<double> inset; // a new search inset to store, if it moved more than 0.5
};

// start: where the strip begins (its leading edge in window coordinates);
// toolbarWidth: the toolbar's width; midY: the toolbar's vertical centre.
Layout layout(double start, double toolbarWidth, double midY, double contentLeft, double storedInset);

} // namespace TitleStrip

// The library search capsule.
namespace SearchCapsule {

inline constexpr double collapsedWidth = 130;
inline constexpr double expandedMaximum = 324;
inline constexpr double height = 32;

bool expanded(bool focused, const QString& text);
// Its width in the room the strip leaves it.
double width(bool expanded, double room);
QString placeholder(bool expanded);

// What the Escape key does in the field.
enum class Escape { clearText, leaveField };
Escape escape(const QString& text);

} // namespace SearchCapsule

// The toolbar button that shows and hides the details pane.
namespace DetailsToggle {
QString accessibleName(bool shown); // "Hide Details" / "Show Details"
QString help(bool shown);           // "Close the details panel" / "Open the details panel"
} // namespace DetailsToggle

// The sidebar column: shown with the detail column, or the detail column alone.
namespace SidebarColumns {
enum class Visibility { all, detailOnly };
Visibility toggled(Visibility current);
inline constexpr int minimumWidth = 200;
inline constexpr int idealWidth = 260;
inline constexpr int maximumWidth = 420;
} // namespace SidebarColumns

namespace DetailsPaneRules {

inline constexpr double minimumWidth = 230;
inline constexpr double dragMinimum = 300;
inline constexpr double dragMaximum = 560;
inline constexpr double defaultWidth = 360;
// The grab area over the pane's leading edge.
inline constexpr int grabWidth = 9;

// The stored width as the pane uses it: 360 when absent; a value below the
// pane's minimum would make its minimum exceed its maximum, so it reads as 230.
double storedWidth(std::optional<double> stored);
// The width during a drag: from the width when the drag began and the drag's
// total horizontal movement (leftwards widens).
double dragWidth(double startWidth, double translation);

enum class Content { family, noFamilies, selectFamily };
// What the pane shows: the focused family when it is in the visible list.
Content content(bool hasFocusedFamilyInList, bool listEmpty);
QString hint(Content content);

} // namespace DetailsPaneRules

namespace TopBarRules {

inline constexpr double compactBelow = 640;
// The controls' least widths in the compact form, the sides' padding and the
// room between the bar's items.
inline constexpr double compactFieldMinimum = 100;
inline constexpr double compactSliderMinimum = 100;
inline constexpr double sidePadding = 14;
inline constexpr double itemSpacing = 10;
// Compact when measured (above 0) and narrower than 640.
bool compact(double barWidth);
// The narrowest the bar may be: its compact form with the field and the
// slider at their least widths, then the flexible space (0), the view switch
// and the menu button; in the list mode only the last two.
double minimumWidth(bool listMode, double switchWidth, double menuWidth);
// "<whole points> pt": the fraction is dropped.
QString sizeLabel(double size);
// "<whole points> points", the slider's accessibility value.
QString sizeAccessibleValue(double size);

// The slider works on whole steps of a scaled integer range.
inline constexpr int sliderScale = 100;
int sliderValue(double size);
double sizeFromSlider(int value);

struct MenuItem {
    QString title;
    bool checked = false;
};
struct MenuSection {
    QString title;
    std::vector<MenuItem> items;
};
struct Preset {
    QString title;
    QString text;
};
struct MenuState {
    QString previewText;
    std::vector<Preset> presets;
    QStringList scalings; // menu titles, in order
    int scaling = 0;      // index of the current one
    QStringList sorts;
    int sort = 0;
    QStringList densities;
    int density = 0;
    bool rowsMode = true; // row density only in rows mode
};
// The view-options menu: its sections in order, each item with its check mark.
std::vector<MenuSection> menu(const MenuState& state);

} // namespace TopBarRules

// Keeping the main window inside the visible area of its screen: never made
// larger, shrunk to the visible size but not below its minimum, moved by the
// least distance, the top-left corner pinned when it cannot fit.
namespace WindowFit {
QRectF fit(const QRectF& frame, const QRectF& visible, const QSizeF& minimum);
} // namespace WindowFit

// The main window's minimum size follows the details pane; it is never
// narrower than its content's least width (the sidebar, the top bar's
// controls at their least widths and the pane), so nothing inside is squeezed
// below its own minimum.
namespace MainWindowSize {
QSizeF minimum(bool detailsShown, double contentMinimumWidth = 0);
} // namespace MainWindowSize
