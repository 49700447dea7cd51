#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

// What the main window's sheets and bars share beyond the common view parts.
namespace SheetParts {

// Paints the widget's background in one colour.
inline void fillBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace SheetParts
