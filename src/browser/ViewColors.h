#pragma once

#include <QColor>
#include <QFont>

#include "theme/Typography.h"

// The theme's colours and text styles as the sidebar and its sheets draw
// them, taken afresh at each call.
namespace ViewColors {

QColor paper();
QColor surface();
QColor ink();
QColor muted();
QColor rule();
QColor accent();
QColor onAccent();
QColor selection();
QColor review();
bool isDark();

QFont font(TextStyle style, QFont::Weight weight);
QFont font(TextStyle style);

} // namespace ViewColors
