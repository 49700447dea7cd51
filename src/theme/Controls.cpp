#include "theme/Controls.h"

#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/ThemeStyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>

IconButton::IconButton(const QString& icon, const QSize& frame, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), frame_(frame), colour_(Qt::black), side_(Icons::barIconSide) {
    setFixedSize(frame_);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void IconButton::setIcon(const QString& icon) {
    icon_ = icon;
    update();
}

void IconButton::setIconColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void IconButton::setFill(const std::optional<QColor>& fill) {
    fill_ = fill;
    update();
}

void IconButton::setIconSide(int side) {
    side_ = side;
    update();
}

QSize IconButton::sizeHint() const {
    return frame_;
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill_) {
        QPainterPath capsule;
        const QRectF box = QRectF(rect());
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, *fill_);
    }
    const QRectF icon((width() - side_) / 2.0, (height() - side_) / 2.0, side_, side_);
    Icons::paint(painter, icon, icon_, isDown() ? colour_.darker(130) : colour_);
}

Spinner::Spinner(QWidget* parent, int side) : QWidget(parent) {
    setFixedSize(side, side);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    timer_.start();
}

void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = ActiveTheme::muted().color();
    QColor track = muted;
    track.setAlphaF(0.3);
    // The stroke grows with the side: 2 pixels at the usual 16.
    const double stroke = std::max(2.0, width() / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(muted, stroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, -angle_ * 16, 90 * 16);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(ActiveTheme::rule()), 1));
    painter.setBrush(QColor(ActiveTheme::surface()));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

SheetButtons sheetButtons(QDialog* sheet, const QString& confirmTitle) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    row->addWidget(cancel);
    auto* confirm = new QPushButton(confirmTitle, sheet);
    PrimaryButton::apply(confirm);
    row->addWidget(confirm);
    return {row, cancel, confirm};
}
