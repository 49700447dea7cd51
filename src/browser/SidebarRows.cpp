/*
 * Draws the sidebar's rows and turns mouse and drag events on them into button clicks, drops and
 * section drags. Setters store new state and ask for a repaint when it matters; the paint handlers
 * then draw from that stored state through the small helpers below. Each row is laid out from both
 * ends: icon at the left, count or badge at the right, and the title in what is left between them.
 * A drag over a place row is judged when it enters, remembered while it moves, and judged again
 * when it drops.
 */
#include "browser/SidebarRows.h"

#include "theme/Icons.h"
#include "browser/ViewColors.h"
#include "results/FamilyDrag.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// These three must add up to sidebarTextInset in the header (6 + 20 + 8 = 34). The compiler does
// not check it, so change them together or the secondary lines no longer line up with the titles.
constexpr int rowPadding = 6;
constexpr int iconColumn = 20;
constexpr int spacing = 8;
constexpr int rowHeight = 26;
constexpr int optionHeight = 24;

// The column is as tall as the row, so its centre is also the row's vertical middle. In a row 26
// high the centre is (16, 13), and an icon 16 wide starts at (8, 5).
QRectF iconRect(const QRect& row) {
    return QRectF(rowPadding, row.top(), iconColumn, row.height());
}

// The caller gives only the horizontal alignment; vertical centring and the single line are added
// here. Font and pen stay set on the painter afterwards.
void drawText(QPainter& painter, const QRect& rect, const QFont& font, const QColor& colour, const QString& text,
              Qt::Alignment alignment) {
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// A count is short and must read whole: it gets its full width and is
// never cut (eliding to exactly its own advance can drop a digit).
void drawCount(QPainter& painter, int right, int height, const QFont& font, const QColor& colour,
               const QString& count) {
    painter.setFont(font);
    painter.setPen(colour);
    const int width = QFontMetrics(font).horizontalAdvance(count) + 1;
    painter.drawText(QRect(right - width, 0, width, height), int(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine),
                     count);
}

// This is one pixel less than the box drawCount uses. The 8 of spacing kept before a count absorbs
// it, so 7 remain between title and count.
int textWidth(const QFont& font, const QString& text) {
    return QFontMetrics(font).horizontalAdvance(text);
}

} // namespace

// Only the width sets the size, so pass a square. At 15 wide the radius is 6.3, and with half the
// pen's 1.4 the ring reaches 7.0 from the centre, within the 7.5 available.
void paintCatalogMark(QPainter& painter, const QRectF& rect, const QColor& colour) {
    const QPointF centre = rect.center();
    const double radius = 0.42 * rect.width();
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // From the upper right the long way round to the right-hand end.
    path.arcMoveTo(circle, 40);
    // Qt counts angles counter-clockwise from three o'clock: 40 plus a sweep of 320 ends at 360,
    // the right-hand end, and leaves the 40 degrees above it open.
    path.arcTo(circle, 40, 320);
    path.moveTo(centre.x() + radius, centre.y());
    path.lineTo(centre);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// ----- PlaceRow -----

PlaceRow::PlaceRow(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Checkable, so assistive technologies hear which row is selected.
    setCheckable(true);
    setCursor(Qt::ArrowCursor);
}

void PlaceRow::setLook(const Look& look) {
    if (look == look_) {
        return;
    }
    // Compared before look_ is overwritten; afterwards both sides would be equal and the checked
    // state would never follow the selection.
    const bool selectionChanged = look.selected != look_.selected;
    look_ = look;
    setAccessibleName(look_.title);
    if (selectionChanged) {
        setChecked(look_.selected);
    }
    update();
}

// The flag is kept for unselected rows too, but they draw no ring and need no repaint. If such a
// row is selected later, setLook repaints it and the ring appears.
void PlaceRow::setSidebarFocused(bool focused) {
    if (focused != sidebarFocused_) {
        sidebarFocused_ = focused;
        if (look_.selected) {
            update();
        }
    }
}

// Equal values are skipped, so a refresh that changes nothing sends no notice to assistive
// technologies.
void PlaceRow::setAccessibilityValue(const QString& value) {
    if (accessibleDescription() != value) {
        setAccessibleDescription(value);
    }
}

QSize PlaceRow::sizeHint() const {
    return {160, rowHeight};
}

// Accepting drops follows the handler: an empty one switches drops off again, and Qt then offers
// the drag to the widgets behind the row.
void PlaceRow::setDropHandler(std::function<bool(const QStringList&)> handler) {
    dropHandler_ = std::move(handler);
    setAcceptDrops(bool(dropHandler_));
}

void PlaceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0, 0, 0, 0);
    if (look_.selected) {
        QPainterPath fill;
        fill.addRoundedRect(shape, 6, 6);
        painter.fillPath(fill, ViewColors::selection());
    }
    if (showsFocusRing()) {
        QPainterPath ring;
        // The pen is 2 wide and centred on the path, so the path is inset by 1 to keep the ring's
        // outer half from being clipped at the widget's edge.
        ring.addRoundedRect(shape.adjusted(1, 1, -1, -1), 6, 6);
        painter.strokePath(ring, QPen(ViewColors::accent(), 2));
    }

    const QColor iconColour = look_.tint ? *look_.tint : (look_.selected ? ViewColors::accent() : ViewColors::muted());
    const QRectF iconArea = iconRect(rect());
    if (look_.catalogMark) {
        paintCatalogMark(painter, QRectF(iconArea.center().x() - 7.5, iconArea.center().y() - 7.5, 15, 15),
                         iconColour);
    } else {
        Icons::paint(painter, QRectF(iconArea.center().x() - 8, iconArea.center().y() - 8, 16, 16), look_.icon,
                     iconColour);
    }

    const QFont countFont = ViewColors::font(TextStyle::subheadline);
    const int countWidth = textWidth(countFont, look_.count);
    const int right = width() - rowPadding;
    drawCount(painter, right, height(), countFont, ViewColors::muted(), look_.count);
    const int titleLeft = rowPadding + iconColumn + spacing;
    // In a row 160 wide with a count 20 wide, the title gets 154 - 20 - 8 - 34 = 92. The lower
    // limit of 0 keeps a very narrow row from giving a negative width.
    drawText(painter, QRect(titleLeft, 0, std::max(0, right - countWidth - spacing - titleLeft), height()),
             ViewColors::font(TextStyle::body), ViewColors::ink(), look_.title, Qt::AlignLeft);
}

// The family drag travels as text, so having text is just a cheap first test. A missing result
// from names() and an empty list are both refused.
bool PlaceRow::takesDrop(const QMimeData* data) {
    if (!data || !data->hasText())
        return false;
    const std::optional<QStringList> names = FamilyDrag::names(data->text());
    return names && !names->isEmpty();
}

// Only the program's own family drag lands on a row; anything else (files
// from the file manager above all) is left to the window, which imports
// files dropped anywhere on it.
void PlaceRow::dragEnterEvent(QDragEnterEvent* event) {
    // Judged once per drag: the text of a large selection is long.
    dragTaken_ = dropHandler_ && takesDrop(event->mimeData());
    if (dragTaken_) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// Moves arrive in great number, so they reuse the verdict of dragEnterEvent instead of parsing the
// text again.
void PlaceRow::dragMoveEvent(QDragMoveEvent* event) {
    if (dragTaken_) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void PlaceRow::dragLeaveEvent(QDragLeaveEvent*) {
    dragTaken_ = false;
}

void PlaceRow::dropEvent(QDropEvent* event) {
    // The order matters: the handler acts on the drop, so it runs last and only for a valid family
    // drag. It gets the raw text in a list of one, not the parsed names.
    const bool taken = dropHandler_ && takesDrop(event->mimeData()) && dropHandler_({event->mimeData()->text()});
    // Cleared by hand because Qt sends no leave event after a drop.
    dragTaken_ = false;
    if (!taken) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

// ----- ActionRow -----

ActionRow::ActionRow(const QString& icon, const QString& title, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setFocusPolicy(Qt::NoFocus);
    // The title lives in the button's own text, which paintEvent reads. The accessible name is
    // separate, so renaming a row means setting both.
    setText(title);
    setAccessibleName(title);
}

QSize ActionRow::sizeHint() const {
    return {160, rowHeight};
}

void ActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Opacity applies to what is painted after it, so it must come before the icon and the
        // title.
        painter.setOpacity(0.45);
    }
    const QRectF iconArea = iconRect(rect());
    Icons::paint(painter, QRectF(iconArea.center().x() - 8, iconArea.center().y() - 8, 16, 16), icon_,
                 ViewColors::muted());
    const int left = rowPadding + iconColumn + spacing;
    drawText(painter, QRect(left, 0, std::max(0, width() - rowPadding - left), height()),
             ViewColors::font(TextStyle::body), ViewColors::ink(), text(), Qt::AlignLeft);
}

// ----- OptionRow -----

OptionRow::OptionRow(const QString& option, QWidget* parent) : QAbstractButton(parent), option_(option) {
    // The button is not checkable: a click only emits its signals, and the check mark changes when
    // setState is called.
    setFocusPolicy(Qt::NoFocus);
    setText(option);
    setAccessibleName(option);
}

void OptionRow::setState(bool chosen, int count) {
    // The description test is for the first call. A new row already holds false and 0, so
    // setState(false, 0) would otherwise return here and leave the row without its description.
    if (chosen == chosen_ && count == count_ && !accessibleDescription().isEmpty()) {
        return;
    }
    chosen_ = chosen;
    count_ = count;
    setAccessibleDescription((chosen ? QStringLiteral("selected, ") : QString()) + QString::number(count) +
                             QStringLiteral(" families"));
    update();
}

QSize OptionRow::sizeHint() const {
    return {160, optionHeight};
}

void OptionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF iconArea = iconRect(rect());
    Icons::paint(painter, QRectF(iconArea.center().x() - 7, iconArea.center().y() - 7, 14, 14),
                 chosen_ ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                 chosen_ ? ViewColors::accent() : ViewColors::muted());
    const QFont countFont = ViewColors::font(TextStyle::subheadline);
    const QString count = QString::number(count_);
    const int countWidth = textWidth(countFont, count);
    const int right = width() - rowPadding;
    drawCount(painter, right, height(), countFont, ViewColors::muted(), count);
    const int left = rowPadding + iconColumn + spacing;
    drawText(painter, QRect(left, 0, std::max(0, right - countWidth - spacing - left), height()),
             ViewColors::font(TextStyle::body), ViewColors::ink(), option_, Qt::AlignLeft);
}

// ----- SectionHeader -----

const QString SectionHeader::dragType = QStringLiteral("application/x-kestova-filter-section");

// The id is also the visible title, the accessible name and the data of the drag, so it has to be
// a readable word.
SectionHeader::SectionHeader(const QString& id, QWidget* parent) : QAbstractButton(parent), id_(id) {
    setFocusPolicy(Qt::NoFocus);
    setText(id);
    setAccessibleName(id);
}

void SectionHeader::setState(bool open, int badge) {
    // A new header already paints as closed and without a badge, so returning early is right even
    // on the first call.
    if (open == open_ && badge == badge_) {
        return;
    }
    open_ = open;
    badge_ = badge;
    update();
}

QSize SectionHeader::sizeHint() const {
    return {160, rowHeight};
}

void SectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF iconArea = iconRect(rect());
    // Moving the origin to the icon's centre makes the chevron turn about its own middle, hence
    // the rectangle from -5. A positive angle turns clockwise on screen, so 90 points it down. The
    // badge and title need the restored coordinates.
    painter.save();
    painter.translate(iconArea.center());
    painter.rotate(open_ ? 90 : 0);
    Icons::paint(painter, QRectF(-5, -5, 10, 10), QStringLiteral("chevron.right"), ViewColors::muted());
    painter.restore();

    int right = width() - rowPadding;
    if (badge_ >= 1) {
        const QFont badgeFont = ViewColors::font(TextStyle::subheadline, QFont::DemiBold);
        const QString text = QString::number(badge_);
        // The capsule is the number plus 12, but at least 18: a number 7 wide gives 19, one 5 wide
        // gives 18 instead of 17.
        const int badgeWidth = std::max(textWidth(badgeFont, text) + 12, 18);
        const QFontMetrics metrics(badgeFont);
        const int badgeHeight = metrics.height() + 2;
        const QRectF capsule(right - badgeWidth, (height() - badgeHeight) / 2.0, badgeWidth, badgeHeight);
        QPainterPath path;
        path.addRoundedRect(capsule, badgeHeight / 2.0, badgeHeight / 2.0);
        painter.fillPath(path, ViewColors::accent());
        painter.setFont(badgeFont);
        painter.setPen(ViewColors::onAccent());
        painter.drawText(capsule, Qt::AlignCenter, text);
        // Moves the title's limit left of the capsule. At a width of 160 a badge 19 wide takes it
        // from 154 to 127; without a badge the title runs on to 154.
        right -= badgeWidth + spacing;
    }
    const int left = rowPadding + iconColumn + spacing;
    drawText(painter, QRect(left, 0, std::max(0, right - left), height()),
             ViewColors::font(TextStyle::callout, QFont::DemiBold), ViewColors::ink(), id_, Qt::AlignLeft);
}

// Notes where the press began, so that mouseMoveEvent can tell a drag from a slightly shaky click.
// The base class still handles the click.
void SectionHeader::mousePressEvent(QMouseEvent* event) {
    pressAt_ = event->position().toPoint();
    pressed_ = true;
    QAbstractButton::mousePressEvent(event);
}

void SectionHeader::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of both axes, so 6 across and 4 down count as 10.
    if (pressed_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        // Both are reset before exec(), which returns only when the drag is over. Otherwise the
        // same press could start a second drag, and the header could stay down and count as
        // clicked.
        pressed_ = false;
        setDown(false);
        auto* mime = new QMimeData;
        mime->setData(dragType, id_.toUtf8());
        auto* drag = new QDrag(this);
        // The drag takes ownership of the data, and Qt deletes the drag itself, so nothing is
        // freed here.
        drag->setMimeData(mime);
        drag->setPixmap(grab());
        drag->exec(Qt::MoveAction);
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}
