/*
 * Helpers that make themed labels and recolour widgets through their palettes; both label
 * overloads end in the same code, which sets text, font and colour.
 */
#include "app/ViewParts.h"

#include "app/theme/ActiveTheme.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace ViewParts {

QLabel* label(const QString& text, TextStyle style, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, because a label otherwise guesses whether its text is markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Typography::uiFont(style, weight, ActiveTheme::isDark()));
    setTextColour(label, colour);
    return label;
}

QLabel* label(const QString& text, TextStyle style, const QColor& colour, QWidget* parent) {
    return label(text, style, Typography::defaultWeight(style), colour, parent);
}

void fillBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // Without this, a child widget would not paint the new Window colour by itself.
    widget->setAutoFillBackground(true);
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
}

} // namespace ViewParts
