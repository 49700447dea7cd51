/*
 * Shows a short message in a capsule over the parent widget and animates it as the model's toast
 * comes and goes. A toast change reaches toastChanged, which starts the animation; the animation
 * drives presence_, and paintEvent turns presence_ into opacity and offset. The text in shown_
 * outlives the model's toast, so there is still something to draw while the capsule leaves.
 * Measuring and painting share layoutText, which works from the current width each time, so a
 * resize needs no stored layout to be renewed. Announcements take a separate path and don't depend
 * on what is drawn.
 */
#include "app/ToastView.h"

#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/Typography.h"
#include "model/AppModel.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr int iconSide = 15;
constexpr int iconGap = 6;

// Used for both measuring and painting; with two different fonts the text would no longer fit the
// capsule computed for it.
QFont toastFont() {
    return Typography::uiFont(TextStyle::body, QFont::DemiBold, ActiveTheme::isDark());
}

} // namespace

// The parent must not be null: its rectangle gives the first geometry, and its resize events are
// watched from here on.
ToastView::ToastView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();

    animation_.setDuration(animationMilliseconds);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        presence_ = value.toDouble();
        update();
    });
    // Runs at the end of either direction. Only an exit ends at 0, and only then is the text
    // dropped; after an entrance it stays.
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        if (presence_ <= 0) {
            shown_.reset();
        }
        update();
    });
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::toast) {
            toastChanged();
        }
    });
    connect(&model_, &AppModel::announcementRequested, this, &ToastView::announce);
    // A toast already set when the view is built appears at full presence, without an entrance.
    if (model_.toast()) {
        shown_ = model_.toast();
        presence_ = 1;
    }
}

// For example, a 200 by 36 capsule in an 800 by 600 area lies at x = (800 - 200) / 2 = 300 and y =
// 600 - 16 - 36 = 548.
QRect ToastView::capsuleRect(const QSize& area, const QSize& capsule) {
    return {(area.width() - capsule.width()) / 2, area.height() - bottomGap - capsule.height(), capsule.width(),
            capsule.height()};
}

QEasingCurve ToastView::curve(bool reduceMotion) {
    if (reduceMotion) {
        return QEasingCurve(QEasingCurve::OutQuad);
    }
    QEasingCurve bezier(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0); both control points have height 1, so the motion starts fast
    // and settles gently.
    bezier.addCubicBezierSegment(QPointF(0.23, 1), QPointF(0.32, 1), QPointF(1, 1));
    return bezier;
}

ToastView::Layout ToastView::layoutText() const {
    Layout out;
    if (!shown_) {
        return out;
    }
    const QFont font = toastFont();
    const QFontMetrics metrics(font);
    const int chrome = iconSide + iconGap + 2 * horizontalPadding;
    // The chrome is 15 + 6 + 28 = 49 pixels, so a layer 600 wide leaves 600 - 32 - 49 = 519 for
    // text. The floor of eight average characters keeps the line width positive in a very narrow
    // layer, where the capsule may then cut into the side gaps.
    const int room = std::max(width() - 2 * sideGap - chrome, metrics.averageCharWidth() * 8);
    const int natural = metrics.horizontalAdvance(*shown_);
    out.lineHeight = metrics.height();
    if (natural <= room) {
        out.lines = {*shown_};
        out.capsule = {chrome + natural, std::max(iconSide, metrics.height()) + 2 * verticalPadding};
        return out;
    }
    // Wrapped at spaces; a word longer than a line (a long address) breaks
    // where it must.
    QTextLayout text(*shown_, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    text.beginLayout();
    int widest = 0;
    for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
        // The width must be set before the line is read, since it decides how much text the line
        // takes.
        line.setLineWidth(room);
        out.lines << shown_->mid(line.textStart(), line.textLength()).trimmed();
        widest = std::max(widest, int(std::ceil(line.naturalTextWidth())));
    }
    text.endLayout();
    // As wide as the widest wrapped line, not the whole room. Three lines of 18 pixels give a
    // height of 54 + 16 = 70.
    out.capsule = {chrome + widest, int(out.lines.size()) * out.lineHeight + 2 * verticalPadding};
    return out;
}

QSize ToastView::capsuleSize() const {
    return layoutText().capsule;
}

QStringList ToastView::shownLines() const {
    return layoutText().lines;
}

void ToastView::toastChanged() {
    const std::optional<QString> text = model_.toast();
    // Stopping early leaves presence_ where it was, and both directions start from there. A toast
    // that arrives while the last one is at 0.4 on its way out rises from 0.4 instead of jumping.
    animation_.stop();
    animation_.setEasingCurve(curve(reduceMotion_));
    if (text) {
        // A new text replaces the shown one in place; a first one enters.
        shown_ = text;
        animation_.setStartValue(presence_);
        animation_.setEndValue(1.0);
    } else {
        animation_.setStartValue(presence_);
        animation_.setEndValue(0.0);
    }
    raise();
    animation_.start();
    update();
}

void ToastView::announce(const QString& text) {
    // The capsule itself stays out of the accessibility tree; the text
    // reaches screen readers as an alert.
    setAccessibleName(text);
    // The event carries no text of its own, so the accessible name has to be set before it is
    // sent.
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The event is passed on, not consumed, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ToastView::paintEvent(QPaintEvent*) {
    if (!shown_ || presence_ <= 0) {
        return;
    }
    const Layout layout = layoutText();
    const QSize capsule = layout.capsule;
    QRectF box = capsuleRect(size(), capsule);
    if (!reduceMotion_) {
        // Moves in from the bottom edge as it fades in.
        box.translate(0, (1 - presence_) * (bottomGap + capsule.height()));
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(presence_, 0.0, 1.0));
    // A capsule of one line is fully round at its ends; one of more lines
    // keeps the same corners.
    const double radius = (std::max(iconSide, layout.lineHeight) + 2 * verticalPadding) / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    // The shadow: black at 18 percent, blurred over about 8 pixels, 2 down.
    for (int step = 4; step >= 1; --step) {
        // Four faint layers reach 4, 3, 2 and 1 pixels beyond the capsule. They overlap most near
        // its edge, so the shadow fades outwards.
        QPainterPath blur;
        const double grow = step * 2.0;
        blur.addRoundedRect(box.adjusted(-grow / 2, -grow / 2 + 2, grow / 2, grow / 2 + 2), radius + grow / 2,
                            radius + grow / 2);
        painter.fillPath(blur, QColor(0, 0, 0, static_cast<int>(255 * 0.18 / 4)));
    }
    painter.fillPath(shape, ActiveTheme::accent().color());
    const QColor label = ActiveTheme::onAccent();
    // The symbol stands beside the first line.
    const double firstLineMiddle = layout.lines.size() > 1 ? box.top() + verticalPadding + layout.lineHeight / 2.0
                                                            : box.center().y();
    const QRectF iconBox(box.left() + horizontalPadding, firstLineMiddle - iconSide / 2.0, iconSide, iconSide);
    Icons::paint(painter, iconBox, QStringLiteral("checkmark.circle.fill"), label);
    painter.setFont(toastFont());
    painter.setPen(label);
    // Text starts 14 + 15 + 6 = 35 pixels from the capsule's left; with the right padding this
    // takes up the same 49 pixels that layoutText set aside.
    const double textLeft = iconBox.right() + iconGap;
    const double textWidth = box.right() - horizontalPadding - textLeft;
    if (layout.lines.size() == 1) {
        painter.drawText(QRectF(textLeft, box.top(), textWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         layout.lines.front());
        return;
    }
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        // Each line was already broken by layoutText and is drawn on its own; the extra pixel
        // leaves room for rounding.
        const QRectF lineBox(textLeft, box.top() + verticalPadding + double(i) * layout.lineHeight, textWidth + 1,
                             layout.lineHeight);
        painter.drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter, layout.lines[i]);
    }
}
