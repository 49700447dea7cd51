#pragma once

#include "app/theme/Typography.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Small pieces that the main window's sheets and bars share.
namespace ViewParts {

// A label of plain text (never read as markup) in a text style, weight and
// colour of the active theme.
QLabel* label(const QString& text, TextStyle style, QFont::Weight weight, const QColor& colour,
              QWidget* parent = nullptr);
QLabel* label(const QString& text, TextStyle style, const QColor& colour, QWidget* parent = nullptr);

// Paints the widget's background in one colour.
void fillBackground(QWidget* widget, const QColor& colour);

// Sets a label's text colour.
void setTextColour(QLabel* label, const QColor& colour);

} // namespace ViewParts
