/*
 * Draws one line of text, cut with an ellipsis to the width it is given. The full text is kept and
 * the cut is worked out again at each paint, so a resize leaves nothing to update.
 */
#include "browser/OneLineLabel.h"

#include <QPainter>

OneLineLabel::OneLineLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), text_(text) {
    setFont(font);
    // In the palette, where a change of theme finds it.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
    // Ignored lets the layout set the width without regard to the hint, so long text cannot push
    // the window wider. The height stays at the hint's.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void OneLineLabel::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        // The accessible name carries the full text even while the painted line is cut.
        setAccessibleName(text);
        updateGeometry();
        update();
    }
}

QSize OneLineLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(text_) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

QSize OneLineLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {0, QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

void OneLineLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    const QString shown = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, area.width());
    painter.drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}
