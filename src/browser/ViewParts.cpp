/*
 * Builds ready-made labels, buttons, lines and message pages, and paints two custom buttons, Chip
 * and MiniSwitch. The building functions return widgets owned by the parent passed in; those made
 * without one belong to the caller until a layout or parent takes them. Theme colours put into a
 * palette or style sheet are fixed when the widget is made, whereas the two painted buttons read
 * the theme at each repaint. Chip measures and paints with the same font and padding, so its size
 * hint fits what it draws.
 */
#include "browser/ViewParts.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace ViewParts {

QLabel* label(const QString& text, TextStyle style, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    auto* result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->setFont(Typography::uiFont(style, weight, ActiveTheme::isDark()));
    setTextColour(result, colour);
    return result;
}

QLabel* label(const QString& text, TextStyle style, const QColor& colour, QWidget* parent) {
    return label(text, style, Typography::defaultWeight(style), colour, parent);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    // Works on a copy of the widget's palette so the other roles stay. Three roles are set because
    // labels draw with WindowText, entry fields with Text and buttons with ButtonText.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

void makeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
}

QPushButton* linkButton(const QString& text, TextStyle style, QFont::Weight weight, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Typography::uiFont(style, weight, ActiveTheme::isDark()));
    // The accent is written in as hex text, so the button keeps this colour until its style sheet
    // is set again.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; color: %1; }")
                              .arg(QColor(ActiveTheme::accent()).name()));
    return button;
}

QPushButton* smallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(Typography::uiFont(TextStyle::subheadline, ActiveTheme::isDark()));
    return button;
}

namespace {

// The line is the frame's own background: filling must be on for the Window colour to show. Only
// the thickness is fixed, so a layout can stretch the length.
QFrame* line(bool horizontal, QWidget* parent) {
    auto* frame = new QFrame(parent);
    if (horizontal) {
        frame->setFixedHeight(1);
    } else {
        frame->setFixedWidth(1);
    }
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, ActiveTheme::rule());
    frame->setPalette(palette);
    return frame;
}

} // namespace

WindowHeader windowHeader(const QString& title, QWidget* subtitle) {
    WindowHeader header;
    // Has no parent, so the caller must place it in a layout or delete it.
    header.widget = new QWidget;
    header.row = new QHBoxLayout(header.widget);
    header.row->setContentsMargins(16, 16, 16, 16);
    header.row->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    header.title = label(title, TextStyle::title2, QFont::DemiBold, ActiveTheme::ink());
    titles->addWidget(header.title);
    // A given widget leaves header.subtitle null, so callers that passed one must not write to it.
    if (subtitle) {
        titles->addWidget(subtitle);
    } else {
        header.subtitle = label(QString(), TextStyle::body, ActiveTheme::muted());
        titles->addWidget(header.subtitle);
    }
    // Joining the row gives the title and subtitle their parent widget. The stretch of 1 takes the
    // spare width, which pushes controls added later to the far edge.
    header.row->addLayout(titles, 1);
    return header;
}

QWidget* centredMessage(std::initializer_list<QWidget*> items) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    // This stretch and the equal one after the items share the spare height, which holds the group
    // in the middle.
    layout->addStretch(1);
    for (QWidget* item : items) {
        layout->addWidget(item, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return page;
}

QWidget* waitingMessage(const QString& text) {
    auto* progress = new QProgressBar;
    // An empty range makes Qt show a busy indicator instead of a share done.
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    progress->setTextVisible(false);
    return centredMessage({progress, label(text, TextStyle::body, ActiveTheme::ink())});
}

QFrame* divider(QWidget* parent) {
    return line(true, parent);
}

QFrame* verticalDivider(QWidget* parent) {
    return line(false, parent);
}

QToolButton* iconButton(const QString& icon, const QColor& colour, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    Icons::setIcon(button, icon, colour);
    button->setIconSize(QSize(Icons::barIconSide, Icons::barIconSide));
    button->setToolTip(help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace ViewParts

namespace {

constexpr int chipPaddingX = 8;
constexpr int chipPaddingY = 3;
constexpr int markGap = 4;
// With markGap this adds 14 pixels to a chip that has the mark; sizeHint and paintEvent must both
// count them.
constexpr int markSide = 10;

} // namespace

Chip::Chip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The chip is not checkable, so a click leaves on_ as it is and the owner calls this. The label is
// heavier when on, which changes its width, so the layout is told before the repaint.
void Chip::setOn(bool on) {
    on_ = on;
    updateGeometry();
    update();
}

void Chip::setLook(Look look) {
    look_ = look;
    updateGeometry();
    update();
}

QSize Chip::padding() const {
    return look_ == Look::labelling ? QSize(9, 4) : QSize(chipPaddingX, chipPaddingY);
}

void Chip::setUserMark(bool mark) {
    userMark_ = mark;
    updateGeometry();
    update();
}

// Striking the text out does not change its width, so a repaint is enough.
void Chip::setStruckThrough(bool struck) {
    struck_ = struck;
    update();
}

QFont Chip::labelFont() const {
    QFont font = Typography::uiFont(look_ == Look::labelling ? TextStyle::callout : TextStyle::subheadline,
                                    on_ ? QFont::DemiBold : QFont::Normal, ActiveTheme::isDark());
    font.setStrikeOut(struck_);
    return font;
}

QSize Chip::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    int width = metrics.horizontalAdvance(text()) + 2 * padding().width();
    if (userMark_) {
        width += markSide + markGap;
    }
    // For a label 40 wide and 14 high in the detail look this gives 40 + 16 + 1 = 57 by 14 + 6 =
    // 20, or 71 wide with the mark. The extra pixel leaves the text 41 to be drawn in.
    return QSize(width + 1, metrics.height() + 2 * padding().height());
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the one-pixel outline on whole pixels and inside the
    // widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = shape.height() / 2;
    painter.setPen(QPen(on_ ? QColor(ActiveTheme::accent()) : QColor(ActiveTheme::rule()), 1));
    const QColor offFill = look_ == Look::labelling ? QColor(ActiveTheme::surface()) : QColor(ActiveTheme::paper());
    painter.setBrush(on_ ? QColor(ActiveTheme::accent()) : offFill);
    painter.drawRoundedRect(shape, radius, radius);

    const QColor ink = on_ ? QColor(ActiveTheme::onAccent()) : QColor(ActiveTheme::ink());
    const QSize pad = padding();
    QRectF content = QRectF(rect()).adjusted(pad.width(), pad.height(), -pad.width(), -pad.height());
    if (userMark_) {
        // In the detail look the mark runs from 8 to 18 and the text starts at 22.
        const QRectF mark(content.left(), content.center().y() - markSide / 2.0, markSide, markSide);
        Icons::paint(painter, mark, QStringLiteral("person.fill"), ink);
        content.setLeft(mark.right() + markGap);
    }
    painter.setFont(labelFont());
    painter.setPen(ink);
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        // A chosen chip is filled with the accent, so its ring goes inside
        // the fill in the label's colour; any other has an accent ring at its
        // edge.
        const QRectF ring = on_ ? shape.adjusted(1.5, 1.5, -1.5, -1.5) : shape.adjusted(-0.5, -0.5, 0.5, 0.5);
        painter.setPen(QPen(on_ ? ink : QColor(ActiveTheme::accent()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

MiniSwitch::MiniSwitch(QWidget* parent) : QAbstractButton(parent) {
    // Being checkable, the button flips its own state on a click; paintEvent reads that state and
    // the class stores none.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MiniSwitch::sizeHint() const {
    return QSize(26, 15);
}

void MiniSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    painter.setPen(isChecked() ? Qt::NoPen : QPen(QColor(ActiveTheme::rule()), 1));
    const QColor fill = isChecked() ? QColor(ActiveTheme::accent()) : QColor(ActiveTheme::controlFill());
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // At 26 by 15 the track is 25 by 14 and the knob 11 across. Its left edge is at 0.5 + 1.5 = 2
    // when off and at 25.5 - 1.5 - 11 = 13 when on.
    const double knob = track.height() - 3;
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(switchKnob(fill, isChecked()));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(QColor(ActiveTheme::accent()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, radius, radius);
    }
}
